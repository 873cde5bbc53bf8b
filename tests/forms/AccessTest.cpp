// The form layer for assistive technologies and the keyboard: popup menus whose entries are pressed
// through accessibility, the click a press stands for, the Tab order over what the window shows,
// and where keys go.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "forms/Access.h"
#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Menus.h"

using namespace forms;

namespace {

// Runs `act` on the popup menu once it is open, from inside its own event loop.
void WhenMenuOpen(const TPopupMenu& menu, std::function<void(QMenu*)> act) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, &menu, act] {
    if (QMenu* m = menu.OpenMenu(); m && m->isVisible()) {
      poll->stop();
      poll->deleteLater();
      act(m);
    }
  });
  poll->start();
}

// A menu still open a while after it should have closed is closed, so a failing test ends.
void CloseIfStillOpen(const TPopupMenu& menu, const char* why) {
  QTimer::singleShot(2000, [&menu, why] {
    if (QMenu* m = menu.OpenMenu()) {
      ADD_FAILURE() << why;
      m->close();
    }
  });
}

// The tray's menu and a row's menu are TPopupMenus: an entry a screen reader presses runs its
// handler, once, after the menu has closed, as a click on it does; a dismissed menu runs none.
TEST(MenuAccess, PressingAnEntryThroughAccessibilityRunsItOnce) {
  TPopupMenu menu(nullptr);
  std::vector<std::string> ran;
  bool menuClosedFirst = true;
  for (const char* name : {"A1", "N1", "N2"})
    menu.AddItem(name, QString::fromLatin1(name) + QStringLiteral("(&X)"), [&, name](TObject*) {
      ran.push_back(name);
      menuClosedFirst = menuClosedFirst && menu.OpenMenu() == nullptr;
    });
  struct Case {
    const char* what;
    std::function<void(QMenu*)> act;
    std::vector<std::string> ran;
  };
  // clang-format off
  const Case cases[] = {
      {"Press on the second entry", [](QMenu* m) {
         QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m);
         ASSERT_EQ(iface->childCount(), 3);
         QAccessibleInterface* entry = iface->child(1);
         EXPECT_EQ(entry->role(), QAccessible::MenuItem);
         EXPECT_EQ(entry->text(QAccessible::Name), QStringLiteral("N1(X)"));
         entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
       }, {"N1"}},
      {"Return on the third entry", [](QMenu* m) {
         m->setActiveAction(m->actions().at(2));
         QTest::keyClick(m, Qt::Key_Return);
       }, {"N2"}},
      {"a click on the first entry", [](QMenu* m) {
         QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(m->actions().at(0)).center());
       }, {"A1"}},
      {"Escape", [](QMenu* m) { QTest::keyClick(m, Qt::Key_Escape); }, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    ran.clear();
    WhenMenuOpen(menu, c.act);
    CloseIfStillOpen(menu, c.what);
    menu.Popup(100, 100);
    EXPECT_EQ(ran, c.ran) << c.what;
    EXPECT_EQ(menu.OpenMenu(), nullptr) << c.what;
  }
  EXPECT_TRUE(menuClosedFirst) << "a handler runs after its menu has gone";
}

TEST(AccessMarks, AreDroppedAsTheyAreRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"关于...(&A)", "关于...(A)"},      {"&&", "&"}, {"a&&b&c", "a&bc"}, {"&", ""}, {"", ""},
      {"QQ -- 秀Radio", "QQ -- 秀Radio"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(WithoutAccessMarks(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// A small face: a button with an indicator that may lie over it, a second button, a hidden one,
// one outside the window and a slider-like control with its own keys.
class KeyForm : public TForm {
 public:
  explicit KeyForm(TApplication* app) : TForm(app) {
    SetClientSize(200, 100);
    first = Add("First", 10, 10);
    cover = Add("Cover", 10, 10);
    cover->SetVisible(false);
    second = Add("Second", 50, 10);
    hidden = Add("Hidden", 90, 10);
    hidden->SetVisible(false);
    outside = Add("Outside", 10, 150);
    knob = Add("Knob", 130, 10);
    for (TImage* c : {first, second, hidden, outside}) {
      c->Access.Role = QAccessible::Button;
      c->Access.Press = [c] { c->Click(); };
      c->SetTabStop(true);
    }
    knob->Access.Role = QAccessible::Slider;
    knob->SetTabStop(true, true);
    knob->OnKeyDown = [this](TObject*, int& key, TShiftState) {
      if (key == Qt::Key_Right) {
        log.push_back("Knob:Right");
        key = 0;
      }
    };
    OnKeyDown = [this](TObject*, int& key, TShiftState) {
      log.push_back("Form:" + QKeySequence(key).toString().toStdString());
      key = 0;
    };
    SetAccessOrder({knob, first, second, hidden, outside});
  }
  TImage* Add(const char* name, int l, int t) {
    auto* c = new TImage(this, name);
    c->SetBounds(l, t, 30, 30);
    c->OnClick = [this, name](TObject*) { log.push_back(std::string(name) + ":Click"); };
    return c;
  }
  TImage *first, *cover, *second, *hidden, *outside, *knob;
  std::vector<std::string> log;
};

class FormKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<KeyForm>(&app);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    win = form->windowHandle();
  }
  std::string Focused() {
    auto* c = dynamic_cast<TControl*>(QApplication::focusWidget());
    return c ? c->Name : "(form)";
  }
  TApplication app;
  std::unique_ptr<KeyForm> form;
  QWindow* win = nullptr;
};

TEST_F(FormKeys, TabReachesWhatTheWindowShowsInTheAccessOrder) {
  EXPECT_EQ(Focused(), "(form)");
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(win, Qt::Key_Tab);
    seen.push_back(Focused());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Knob", "First", "Second", "Knob"}));
  QTest::keyClick(win, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(Focused(), "Second");
  EXPECT_EQ(form->TabStops(), (std::vector<TControl*>{form->knob, form->first, form->second}));
  EXPECT_EQ(form->FocusRingGeometry(), form->second->geometry().adjusted(-3, -3, 3, 3));
}

TEST_F(FormKeys, SpaceAndReturnPressAndOtherKeysGoToTheForm) {
  form->FocusControl(form->first);
  QTest::keyClick(win, Qt::Key_Space);
  QTest::keyClick(win, Qt::Key_Return);
  QTest::keyClick(win, Qt::Key_A);
  form->FocusControl(form->knob);
  QTest::keyClick(win, Qt::Key_Right);  // the knob's own
  QTest::keyClick(win, Qt::Key_Space);  // no press action: the form's
  // The press is the click at the control's place: with the indicator over it, the indicator's.
  form->cover->SetVisible(true);
  form->FocusControl(form->first);
  QTest::keyClick(win, Qt::Key_Space);
  EXPECT_EQ(form->log, (std::vector<std::string>{"First:Click", "First:Click", "Form:A", "Knob:Right", "Form:Space",
                                                 "Cover:Click"}));
}

TEST_F(FormKeys, TheAccessibleTreeFollowsTheAccessOrder) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
  ASSERT_EQ(window->childCount(), 5);
  EXPECT_EQ(window->child(0)->role(), QAccessible::Slider);
  EXPECT_EQ(window->child(1)->text(QAccessible::Name), QString());
  EXPECT_FALSE(window->child(1)->state().invisible);
  EXPECT_TRUE(window->child(3)->state().invisible) << "hidden";
  EXPECT_TRUE(window->child(4)->state().invisible) << "outside the window";
  EXPECT_TRUE(window->child(4)->actionInterface()->actionNames().isEmpty())
      << "what cannot be reached cannot be pressed";
}

}  // namespace
