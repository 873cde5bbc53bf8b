// The form layer on a screen with a device-pixel ratio of 2: pictures come from their twins drawn at
// twice the resolution, while every control keeps its logical place and size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <string>

#include "assets/Assets.h"
#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Graphics.h"

using namespace forms;

namespace {

TEST(TwinPath, PutsTheScaleBeforeTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {":/assets/face.bmp", ":/assets/face@2x.bmp"},
      {"/a.b/c.png", "/a.b/c@2x.png"},
      {"/a.b/noext", "/a.b/noext@2x"},
      {"dir/.hidden", "dir/.hidden@2x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TwinPath(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

struct FaceForm {
  FaceForm() : form(&app) {
    form.SetClientSize(290, 145);
    face = new TImage(&form, "Image1");
    face->SetBounds(0, 0, 290, 145);
    face->LoadPicture(QString::fromUtf8(assets::kFace));
    face->SetTransparent(true);
    close = new TImage(&form, "Image2");
    close->SetBounds(274, 4, 10, 10);
    close->OnClick = [this](TObject*) { ++closeClicks; };
    label = new TLabel(&form, "Label5");
    label->SetBounds(144, 32, 41, 13);
    label->SetFont(QStringLiteral("Noto Sans CJK SC"), 11, Qt::white);
    label->SetCaption(QStringLiteral("立体声"));
    form.move(0, 0);
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  TApplication app;
  TForm form;
  TImage* face;
  TImage* close;
  TLabel* label;
  int closeClicks = 0;
};

TEST(HiDpi, TheFaceIsItsTwinDrawnAtTwiceTheResolution) {
  FaceForm f;
  ASSERT_EQ(f.form.devicePixelRatioF(), 2.0);
  ASSERT_TRUE(f.face->HasTwin());
  const QImage shot = f.form.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), QSize(580, 290));
  const QImage twin = ReadPicture(TwinPath(QString::fromUtf8(assets::kFace))).convertToFormat(QImage::Format_RGB32);
  const QImage one = ReadPicture(QString::fromUtf8(assets::kFace)).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(twin.size(), QSize(580, 290));
  int compared = 0, sameAsTwin = 0, sameAsEnlarged = 0;
  for (int y = 0; y < 290; ++y)
    for (int x = 0; x < 580; ++x) {
      const QPoint logical(x / 2, y / 2);
      // Where the label draws or the picture lets the window show through, the face is not alone.
      if (f.label->geometry().contains(logical) || twin.pixel(x, y) == qRgb(255, 255, 255)) continue;
      ++compared;
      sameAsTwin += shot.pixel(x, y) == twin.pixel(x, y);
      sameAsEnlarged += shot.pixel(x, y) == one.pixel(logical);
    }
  EXPECT_EQ(sameAsTwin, compared);
  // A 1x picture blown up would match the enlargement everywhere; the twin has its own detail.
  EXPECT_LT(sameAsEnlarged, compared * 9 / 10);
}

TEST(HiDpi, ControlsKeepTheirLogicalGeometry) {
  FaceForm f;
  EXPECT_EQ(f.form.size(), QSize(290, 145));
  EXPECT_EQ(f.close->geometry(), QRect(274, 4, 10, 10));
  EXPECT_EQ(f.label->geometry(), QRect(144, 32, 41, 13));
  EXPECT_EQ(f.label->LabelFont().pixelSize(), 11);
  // The hot zone answers at its logical place.
  QTest::mouseClick(f.form.windowHandle(), Qt::LeftButton, {}, QPoint(279, 9));
  EXPECT_EQ(f.closeClicks, 1);
  QTest::mouseClick(f.form.windowHandle(), Qt::LeftButton, {}, QPoint(268, 9));
  EXPECT_EQ(f.closeClicks, 1);
  // The label's text lands inside its logical rectangle, at twice the pixels.
  const QImage shot = f.form.grab().toImage();
  int ink = 0;
  for (int y = 64; y < 90; ++y)
    for (int x = 288; x < 370; ++x) ink += qGray(shot.pixel(x, y)) > 200;
  EXPECT_GT(ink, 40);
}

TEST(HiDpi, TheIconCarriesItsTwin) {
  TIcon icon;
  icon.LoadFromResource(QString::fromUtf8(assets::kMainIcon));
  EXPECT_EQ(icon.Icon().pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64));
  EXPECT_EQ(icon.Icon().pixmap(QSize(32, 32), 1.0).size(), QSize(32, 32));
  // Nothing beyond Qt's own PNG reader was needed: no image-format plugin was loaded.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) EXPECT_EQ(line.find("/imageformats/"), std::string::npos) << line;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_SCALE_FACTOR", "2", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
