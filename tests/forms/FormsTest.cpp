/*
 * Tests window centring, system colours, error-box text, mouse routing, error reporting, closing
 * and label drawing in the forms layer. Plain functions run over tables of inputs and wanted
 * results. The other tests build a TApplication with a form or timer on it and check what comes
 * out: a log of handler calls, captured message boxes or pixels grabbed from the form. Mouse input
 * is sent to the window rather than to a control, so the form's own choice of target is tested
 * too. The screen override and the palette outlive a single test, so whoever changes them puts
 * them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "forms/Colors.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Timer.h"

using namespace forms;

namespace {

// Screen size, window size and the wanted top-left corner, all in pixels.
struct CentreCase {
  int sw, sh, ww, wh, left, top;
};

// Each axis is half the leftover space, worked out on its own. 768 - 145 = 623 gives 311, while
// 500 - 580 = -80 gives -40, which is raised to 0.
TEST(CentredPosition, TruncatesAndClampsAtZero) {
  const CentreCase cases[] = {
      {1024, 768, 290, 145, 367, 311},                              // compact on a common screen
      {1024, 768, 580, 378, 222, 195},                              // expanded
      {1025, 769, 290, 145, 367, 312},                              // odd remainders truncate
      {300, 200, 290, 145, 5, 27},     {500, 300, 580, 378, 0, 0},  // screen smaller than the window both ways
      {579, 377, 580, 378, 0, 0},                                   // -1/2 truncates to 0, never to -1
      {600, 300, 580, 378, 10, 0},                                  // only the height overflows
  };
  for (const auto& c : cases) {
    const QPoint p = CentredPosition(c.sw, c.sh, c.ww, c.wh);
    EXPECT_EQ(p, QPoint(c.left, c.top)) << c.sw << "x" << c.sh << " window " << c.ww << "x" << c.wh;
  }
}

// The clamp applies to the offset within the screen, before the screen's origin is added. Clamping
// the final position instead would turn the valid -1024 + 367 = -657 into 0.
TEST(CentredPosition, OnAScreenAnywhereInTheDesktop) {
  struct Case {
    QRect screen;
    int ww, wh;
    QPoint at;
  };
  const Case cases[] = {
      {{1024, 0, 1024, 768}, 290, 145, {1024 + 367, 311}},              // primary right of a second monitor
      {{-1024, -200, 1024, 768}, 290, 145, {-1024 + 367, -200 + 311}},  // left of and above the origin
      {{-300, 50, 500, 300}, 580, 378, {-300, 50}},                     // too small: its own corner, not 0,0
      {{0, 0, 1024, 768}, 580, 378, {222, 195}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CentredPosition(c.screen, c.ww, c.wh), c.at) << c.screen.x() << "," << c.screen.y();
}

TEST(FormsScreen, FormCentresOnThePrimaryScreenAndItsOrigin) {
  TApplication app;
  TForm form(&app);
  form.SetClientSize(290, 145);
  // Clears the override when the test's scope ends, however it ends; being declared after the form
  // and app, it does so while both still exist.
  struct Restore {
    ~Restore() { Screen->OverrideGeometry(QRect()); }
  } restore;
  for (const QRect& g : {QRect(1024, 0, 1024, 768), QRect(-1280, -100, 1280, 1024)}) {
    Screen->OverrideGeometry(g);
    EXPECT_EQ(QRect(Screen->Left(), Screen->Top(), Screen->Width(), Screen->Height()), g);
    // Start each round away from the wanted spot, so a centring call that does nothing cannot pass
    // on the previous position.
    form.move(5, 5);
    form.CentreOnScreen();
    // For the second screen this is -1280 + 495 = -785 across and -100 + 439 = 339 down.
    EXPECT_EQ(form.pos(), g.topLeft() + QPoint((g.width() - 290) / 2, (g.height() - 145) / 2));
  }
}

TEST(FormsColours, SystemColoursKeepTheClassicSchemeUnderADarkDesktop) {
  const QPalette before = QApplication::palette();
  QPalette dark = before;
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) dark.setColor(role, QColor(0x20, 0x20, 0x20));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    dark.setColor(role, QColor(0x50, 0x50, 0x50));
  QApplication::setPalette(dark);
  EXPECT_EQ(ColorOf(TSystemColor::clWindow), QColor(255, 255, 255));
  EXPECT_EQ(ColorOf(TSystemColor::clWindowText), QColor(0, 0, 0));
  EXPECT_EQ(ColorOf(TSystemColor::clBtnFace), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(ColorOf(TSystemColor::clHighlight), QColor(0, 0, 0x80));
  {
    TApplication app;
    TForm form(&app);
    form.SetClientSize(20, 20);
    // The form's own colour shows wherever nothing covers it.
    EXPECT_EQ(form.grab().toImage().pixel(10, 10), qRgb(0xC0, 0xC0, 0xC0));
  }
  QApplication::setPalette(before);
}

// The last character decides: ',' (0x2C) and '-' (0x2D) sort before '.' (0x2E) and stay bare, '/'
// (0x2F) gets the stop. Empty text stays empty.
TEST(ErrorBoxText, AddsFullStopOnlyAfterCharactersSortingAfterDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cannot Create System Shell Notification Icon", "Cannot Create System Shell Notification Icon."},
      {"Already ends.", "Already ends."},
      {"Ends with comma,", "Ends with comma,"},  // ',' sorts before '.'
      {"Ends with dash-", "Ends with dash-"},
      {"Ends with slash/", "Ends with slash/."},
      {"Ends with digit 5", "Ends with digit 5."},
      {"无法连接服务器", "无法连接服务器."},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ErrorBoxText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// A form with overlapping controls that logs every event it receives.
class EventForm : public TForm {
 public:
  explicit EventForm(TApplication* app) : TForm(app) {
    SetClientSize(200, 100);
    lower = Add(new TImage(this, "Lower"), 10, 10, 50, 50);
    // Overlaps Lower from 30 to 59 on both axes and is created later, which puts it on top there.
    upper = Add(new TImage(this, "Upper"), 30, 30, 50, 50);
    hidden = Add(new TImage(this, "Hidden"), 100, 10, 50, 50);
    hidden->SetVisible(false);
  }
  TImage* Add(TImage* c, int l, int t, int w, int h) {
    c->SetBounds(l, t, w, h);
    const std::string n = c->Name;
    c->OnClick = [this, n](TObject*) { log.push_back(n + ":Click"); };
    c->OnDblClick = [this, n](TObject*) { log.push_back(n + ":DblClick"); };
    // The entry holds button, shift state and position relative to the control: a left press at
    // 40,40 on Upper, placed at 30,30, reads "Down0 s8 10,10".
    c->OnMouseDown = [this, n](TObject*, TMouseButton b, TShiftState s, int x, int y) {
      log.push_back(n + ":Down" + std::to_string(int(b)) + " s" + std::to_string(int(s)) + " " + std::to_string(x) +
                    "," + std::to_string(y));
    };
    c->OnMouseUp = [this, n](TObject*, TMouseButton b, TShiftState, int x, int y) {
      log.push_back(n + ":Up" + std::to_string(int(b)) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    // Moves without the left button are dropped, so stray hovering cannot upset the exact log
    // comparisons.
    c->OnMouseMove = [this, n](TObject*, TShiftState s, int x, int y) {
      if (s & ssLeft) log.push_back(n + ":Move " + std::to_string(x) + "," + std::to_string(y));
    };
    return c;
  }
  TImage* lower;
  TImage* upper;
  TImage* hidden;
  std::vector<std::string> log;
};

class FormEvents : public ::testing::Test {
 protected:
  // The window handle is read only after show(), since a widget has no native window before it is
  // created.
  void SetUp() override {
    form = std::make_unique<EventForm>(&app);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    win = form->windowHandle();
  }
  // Keep app above form: members are destroyed in reverse order, so the form goes before the
  // application it was given.
  TApplication app;
  std::unique_ptr<EventForm> form;
  QWindow* win = nullptr;
};

TEST_F(FormEvents, PressGoesToTopmostVisibleControl) {
  QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(40, 40));   // both controls: upper wins
  QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(15, 15));   // only lower
  QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(110, 20));  // hidden control: nobody
  const std::vector<std::string> expected = {"Upper:Down0 s8 10,10", "Upper:Click", "Upper:Up0 10,10",
                                             "Lower:Down0 s8 5,5",   "Lower:Click", "Lower:Up0 5,5"};
  EXPECT_EQ(form->log, expected);
}

// The second press brings DblClick ahead of its own Down, and its release adds Up but no Click.
TEST_F(FormEvents, DoubleClickFiresClickOnceThenDblClickWithoutSecondClick) {
  QTest::mouseDClick(win, Qt::LeftButton, {}, QPoint(15, 15));
  const std::vector<std::string> expected = {"Lower:Down0 s8 5,5", "Lower:Click",        "Lower:Up0 5,5",
                                             "Lower:DblClick",     "Lower:Down0 s8 5,5", "Lower:Up0 5,5"};
  EXPECT_EQ(form->log, expected);
}

// Positions stay relative to Lower even beyond its bounds: 150,90 less its corner 10,10 gives
// 140,80.
TEST_F(FormEvents, LeftPressHoldsTheMouseOutsideTheControl) {
  QTest::mousePress(win, Qt::LeftButton, {}, QPoint(15, 15));
  QTest::mouseMove(win, QPoint(150, 90));  // far outside Lower, over nothing
  QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(150, 90));
  const std::vector<std::string> expected = {"Lower:Down0 s8 5,5", "Lower:Move 140,80", "Lower:Up0 140,80"};
  EXPECT_EQ(form->log, expected);  // no Click: the release was not over the control
}

TEST_F(FormEvents, RightButtonNeverClicks) {
  QTest::mouseClick(win, Qt::RightButton, {}, QPoint(15, 15));
  const std::vector<std::string> expected = {"Lower:Down1 s16 5,5", "Lower:Up1 5,5"};
  EXPECT_EQ(form->log, expected);
}

TEST(FormsErrors, HandlerErrorsShowOneBoxAndTheProgramGoesOn) {
  TApplication app;
  app.SetTitle(QStringLiteral("Velnor"));
  std::vector<QString> boxes;
  TTimer* timerPtr = nullptr;
  // The hook stands in for the box and keeps events running for 350 ms, about seven timer periods,
  // so more errors arrive while the first is still being shown.
  app.SetMessageBoxHook([&](const QString& text, const QString& caption, unsigned flags) {
    boxes.push_back(caption + QStringLiteral("|") + text + QStringLiteral("|") + QString::number(flags));
    // While this box is "open", the failing timer keeps ticking: those errors must not stack boxes.
    QTest::qWait(350);
    return IDOK;
  });
  TTimer timer(&app);
  timerPtr = &timer;
  int ticks = 0;
  timer.SetInterval(50);
  timer.SetOnTimer([&](TObject*) {
    ++ticks;
    throw std::runtime_error("player failed");
  });
  QTest::qWait(500);
  // Stop the ticks first, so both counts are final when compared.
  timer.SetEnabled(false);
  ASSERT_GE(ticks, 4);
  ASSERT_FALSE(boxes.empty());
  EXPECT_LT(boxes.size(), static_cast<size_t>(ticks));  // ticks during an open box were not stacked
  // The exception's text gains its full stop by the ErrorBoxText rule, as 'd' sorts after '.'.
  EXPECT_EQ(boxes.front(), QStringLiteral("Velnor|player failed.|16"));
  (void)timerPtr;
}

TEST(FormsClose, ClosingTheMainFormEndsTheLoopAfterQueuedWork) {
  TApplication app;
  TForm* form = nullptr;
  app.CreateForm(form);
  bool queuedRan = false;
  QTimer::singleShot(0, [&] {
    form->Close();
    // Must be queued: a direct call would run at once and not show that the loop handles pending
    // work before Run returns.
    QMetaObject::invokeMethod(
        qApp, [&] { queuedRan = true; }, Qt::QueuedConnection);
  });
  EXPECT_EQ(app.Run(), 0);
  EXPECT_TRUE(queuedRan);
}

// White 11-px text on a black form, so ink can be counted.
struct LabelOnBlack {
  LabelOnBlack(int formWidth, int formHeight, QRect bounds) : form(&app) {
    form.SetClientSize(formWidth, formHeight);
    form.SetColor(Qt::black);
    label = new TLabel(&form, "Label");
    label->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    label->SetFont(QStringLiteral("Noto Sans CJK SC"), 11, Qt::white);
  }
  // Must precede form, whose constructor takes this object's address.
  TApplication app;
  TForm form;
  TLabel* label;
};

// The label covers x 10 to 69, and the caption is far wider than its 60 pixels.
TEST(FormsLabel, TextIsClippedAtTheLabelsRightEdge) {
  LabelOnBlack f(200, 40, QRect(10, 10, 60, 13));
  auto& form = f.form;
  auto* label = f.label;
  label->SetCaption(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
  const QImage img = form.grab().toImage();
  int inside = 0, outside = 0;
  for (int y = 10; y < 23; ++y) {
    for (int x = 10; x < 70; ++x) inside += qGray(img.pixel(x, y)) > 128;
    for (int x = 70; x < 200; ++x) outside += qGray(img.pixel(x, y)) > 128;
  }
  // Guards against a blank label, which would pass the clipping check below with nothing drawn.
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
}

TEST(FormsLabel, AmpersandUnderlinesAndDoubleAmpersandDrawsOne) {
  LabelOnBlack f(100, 20, QRect(0, 0, 100, 20));
  auto& form = f.form;
  auto* label = f.label;
  // Counts lit pixels in rows 11 to 13 across the form, grabbing it afresh for each caption. The
  // rows depend on the 11-px font and the label's 20-px height, so changing either means choosing
  // them again.
  auto inkBelowBaseline = [&](const QString& caption) {
    label->SetCaption(caption);
    const QImage img = form.grab().toImage();
    int ink = 0;
    for (int y = 11; y < 14; ++y)
      for (int x = 0; x < 100; ++x) ink += qGray(img.pixel(x, y)) > 100;
    return ink;
  };
  // "m" has no descender: any ink below the baseline is the underline of the access character.
  EXPECT_EQ(inkBelowBaseline(QStringLiteral("mmm")), 0);
  EXPECT_GT(inkBelowBaseline(QStringLiteral("&mmm")), 0);
  EXPECT_EQ(inkBelowBaseline(QStringLiteral("mm&&m")), 0);
}

}  // namespace
