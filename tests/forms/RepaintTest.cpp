// What a label draws again when its text changes: only the part from the first changed character
// on, and the window then looks exactly as if it had been drawn whole.
#include <gtest/gtest.h>

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>

#include <string_view>

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"

using namespace forms;

namespace {

// Records the region of every paint of the object it watches.
struct PaintSpy : QObject {
  QRegion painted;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
    return false;
  }
};

struct CaptionCase {
  const char* name;
  const char* before;
  const char* after;
  int keptChars;  // characters of `after` that need no repaint; -1: the whole label is drawn
};

// A shown form with one label in the face's font, its paints recorded.
class FormsLabelRepaint : public ::testing::Test {
 protected:
  void Show(int width, int height, const QRect& bounds) {
    form.SetClientSize(width, height);
    form.SetColor(QColor(0x20, 0x30, 0x40));
    label = new TLabel(&form, "Label7");
    label->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    label->SetFont(QStringLiteral("Noto Sans CJK SC"), 13, Qt::white);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    label->installEventFilter(&spy);
  }

  TApplication app;
  TForm form{&app};
  TLabel* label = nullptr;
  PaintSpy spy;
};

TEST_F(FormsLabelRepaint, OnlyFromTheFirstChangedCharacterAndTheResultIsWhole) {
  const CaptionCase cases[] = {
      {"last digit", "00:01", "00:02", 4},   {"two digits", "00:09", "00:10", 3},
      {"shorter text", "12:34", "1:00", 1},  {"longer text", "59:59", "59:59:01", 5},
      {"first character", "abc", "xbc", -1}, {"access character", "&ab", "&ac", -1},
      {"tab", "a\tb", "a\tc", -1},
  };
  ASSERT_NO_FATAL_FAILURE(Show(200, 40, QRect(20, 10, 97, 16)));
  QScreen* screen = QGuiApplication::primaryScreen();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    label->SetCaption(QString::fromUtf8(c.before));
    QTest::qWait(30);
    spy.painted = QRegion();
    const QString after = QString::fromUtf8(c.after);
    label->SetCaption(after);
    QTest::qWait(30);
    ASSERT_FALSE(spy.painted.isEmpty());
    const QRect r = spy.painted.boundingRect();
    EXPECT_EQ(r.right(), label->width() - 1);
    if (c.keptChars < 0) {
      EXPECT_EQ(r.left(), 0);
    } else {
      const int kept = QFontMetrics(label->font()).horizontalAdvance(after.left(c.keptChars));
      EXPECT_GT(r.left(), 0);
      EXPECT_GE(r.left(), kept - 4);
      EXPECT_LE(r.left(), kept);
    }
    // What is on the screen now is what a full drawing of the window gives.
    const QImage shown = screen->grabWindow(form.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), whole.size());
    EXPECT_TRUE(shown == whole);
  }
}

// The offset of the unchanged part is remembered from one tick to the next; a new font must not
// reuse the old font's offset, or the changed digits would keep part of their old pixels.
TEST_F(FormsLabelRepaint, AFontChangeMeasuresAgain) {
  ASSERT_NO_FATAL_FAILURE(Show(300, 60, QRect(10, 5, 280, 50)));
  label->SetCaption(QStringLiteral("00:01"));
  label->SetCaption(QStringLiteral("00:02"));  // measures "00:0" in the small font
  QTest::qWait(30);
  for (const char* how : {"SetFont", "setFont"}) {
    SCOPED_TRACE(how);
    QFont big = label->font();
    big.setPixelSize(big.pixelSize() * 3);
    if (std::string_view(how) == "SetFont")
      label->SetFont(QStringLiteral("Noto Sans CJK SC"), big.pixelSize(), Qt::white);
    else
      label->setFont(big);
    label->SetCaption(QStringLiteral("00:01"));
    QTest::qWait(30);
    spy.painted = QRegion();
    label->SetCaption(QStringLiteral("00:02"));
    QTest::qWait(30);
    const int kept = QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("00:0"));
    EXPECT_GE(spy.painted.boundingRect().left(), kept - 4);
    EXPECT_LE(spy.painted.boundingRect().left(), kept);
    label->SetFont(QStringLiteral("Noto Sans CJK SC"), 13, Qt::white);
    label->SetCaption(QStringLiteral("00:01"));
    label->SetCaption(QStringLiteral("00:02"));
  }
}

}  // namespace
