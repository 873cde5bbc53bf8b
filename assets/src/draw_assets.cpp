// Paints every picture of the player window and writes them as the BMP/PNG files compiled into
// the binary. This file is the source of those pictures: change it and run regenerate.sh.
//
//   draw_assets <outdir>                              paint, write and check all pictures, once at
//                                                     their own size and once at twice it (name@2x)
//   draw_assets --preview <assetsdir> <out.png> [active]
//                                                     compose the expanded window from the written
//                                                     files, the way the window stacks them
//
// The window draws the face with every pixel of its bottom-left colour left out, so pure white is
// kept for the corners outside the body and a few 1-px highlight lines; everything that should look
// white on screen is painted near-white instead. The 8-bit files get an optimised 256-colour
// palette of their own, and the BMP writer is ours so that the stored depth never depends on how
// many colours a picture happens to use (Qt writes 4-bit files for small palettes).
//
// Every picture is drawn in its own pixel coordinates on a canvas whose device-pixel ratio is the
// scale, so the @2x set comes from the same drawing at twice the resolution, not from enlarging the
// 1x pictures: edges, curves and text get the extra pixels of a 2x screen.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "../../app/Schedule.h"

namespace {

const char* const kFamily = "Noto Sans CJK SC";
constexpr QRgb kPureWhite = 0xffffffffu;
// The window's button face (the classic scheme's grey); used where a picture that has no transparency
// copies a piece of the face that is transparent on screen.
constexpr QRgb kButtonFace = 0xffc0c0c0u;

QString u8(const char* s) { return QString::fromUtf8(s); }

// 1 for the pictures at their own size, 2 for the @2x set.
int gScale = 1;

// A picture of w x h of its own pixels, holding w x h times the scale squared device pixels.
QImage canvas(int w, int h, QImage::Format format = QImage::Format_RGB32) {
  QImage img(w * gScale, h * gScale, format);
  img.setDevicePixelRatio(gScale);
  return img;
}

QRect toDevice(const QRect& r) { return QRect(r.topLeft() * gScale, r.size() * gScale); }

QFont font(int px, bool bold = false) {
  QFont f(QString::fromLatin1(kFamily));
  f.setPixelSize(px);
  f.setBold(bold);
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

QColor c(unsigned rgb, int alpha = 255) {
  QColor col(QRgb(0xff000000u | rgb));
  col.setAlpha(alpha);
  return col;
}

QLinearGradient vgrad(qreal y0, qreal y1, std::initializer_list<std::pair<qreal, QColor>> stops) {
  QLinearGradient g(0, y0, 0, y1);
  for (const auto& [pos, col] : stops) g.setColorAt(pos, col);
  return g;
}

// Crisp, unblended pixel rows and columns.
void hline(QPainter& p, int x0, int x1, int y, const QColor& col) { p.fillRect(QRect(x0, y, x1 - x0 + 1, 1), col); }
void vline(QPainter& p, int x, int y0, int y1, const QColor& col) { p.fillRect(QRect(x, y0, 1, y1 - y0 + 1), col); }

// A small deterministic generator, so that regenerating gives the same bytes every time.
struct Lcg {
  std::uint32_t s;
  int next(int n) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % static_cast<std::uint32_t>(n));
  }
};

// ---------------------------------------------------------------------------------------------
// Shapes shared by several pictures

// Two beamed quavers in a 32x32 design box.
QPainterPath beamedNotes() {
  QPainterPath notes;
  auto head = [&](QPointF centre) {
    QPainterPath e;
    e.addEllipse(QPointF(0, 0), 5.0, 3.6);
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotate(-24);
    return t.map(e);
  };
  notes.addPath(head({8.6, 25.2}));
  notes.addPath(head({23.6, 22.2}));
  notes.addRect(QRectF(11.9, 8.0, 2.3, 17.0));  // left stem
  notes.addRect(QRectF(26.9, 5.0, 2.3, 17.0));  // right stem
  QPainterPath beam;                            // thick beam, rising to the right
  beam.moveTo(11.9, 6.0);
  beam.lineTo(29.2, 2.4);
  beam.lineTo(29.2, 8.2);
  beam.lineTo(11.9, 11.8);
  beam.closeSubpath();
  notes.addPath(beam);
  return notes.simplified();
}

void drawNotes(QPainter& p, const QRectF& box, const QColor& top, const QColor& bottom, const QColor& outline,
               qreal outlineWidth) {
  p.save();
  p.translate(box.topLeft());
  p.scale(box.width() / 32.0, box.height() / 32.0);
  QPainterPath path = beamedNotes();
  QLinearGradient g(0, 2, 0, 30);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  if (outlineWidth > 0) {
    p.setPen(QPen(outline, outlineWidth * 32.0 / box.width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  } else {
    p.setPen(Qt::NoPen);
  }
  p.setBrush(g);
  p.drawPath(path);
  p.restore();
}

// The dark-blue strip used as a title bar by the face and both panels.
QLinearGradient titleGradient(qreal y0, qreal y1) {
  return vgrad(y0, y1, {{0.0, c(0x4a6fb4)}, {0.45, c(0x22438a)}, {0.5, c(0x193472)}, {1.0, c(0x0e2458)}});
}

// A raised line on the title strip: light above, shadow below.
void raisedLine(QPainter& p, int x0, int x1, int y) {
  if (x1 <= x0) return;
  hline(p, x0, x1, y, c(0x7c9ad4));
  hline(p, x0, x1, y + 1, c(0x081634));
}

enum class BoxGlyph { Minimise, Restore, Close };

// A small square title box with a glyph, occupying exactly r.
void titleBox(QPainter& p, const QRect& r, BoxGlyph glyph) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(r, c(0x081430));
  QRect in = r.adjusted(1, 1, -1, -1);
  p.fillRect(in, vgrad(in.top(), in.bottom() + 1, {{0, c(0xe4ebf7)}, {0.5, c(0xbac8e2)}, {1, c(0x8698c0)}}));
  hline(p, in.left(), in.right(), in.top(), c(0xf6f8fc));
  vline(p, in.left(), in.top(), in.bottom(), c(0xf0f4fa));
  hline(p, in.left() + 1, in.right(), in.bottom(), c(0x6c7ea8));
  vline(p, in.right(), in.top() + 1, in.bottom(), c(0x6c7ea8));
  const QColor ink = c(0x12244c);
  const int cx0 = r.left() + 2, cy0 = r.top() + 2;
  const int w = r.width() - 4, h = r.height() - 4;
  switch (glyph) {
    case BoxGlyph::Minimise: p.fillRect(QRect(cx0 + 1, cy0 + h - 2, w - 2, 2), ink); break;
    case BoxGlyph::Restore:
      p.setPen(ink);
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRect(cx0 + 1, cy0 + 1, w - 3, h - 3));
      hline(p, cx0 + 1, cx0 + w - 2, cy0 + 2, ink);
      break;
    case BoxGlyph::Close: {
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::FlatCap));
      const qreal m = 0.9;
      const QRectF g(cx0 + m, cy0 + m, w - 2 * m, h - 2 * m);
      const qreal xc = g.center().x(), half = std::min(g.width(), g.height()) / 2.0;
      const qreal yc = g.center().y();
      p.drawLine(QPointF(xc - half, yc - half), QPointF(xc + half, yc + half));
      p.drawLine(QPointF(xc - half, yc + half), QPointF(xc + half, yc - half));
      break;
    }
  }
  p.restore();
}

// Round transport button. `pressed` draws the lit, pushed-in state of the indicators.
void roundButton(QPainter& p, QPointF ctr, qreal radius, bool pressed,
                 const std::function<void(QPainter&, QPointF, const QColor&)>& glyph) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // seat: a sunken ring, dark at the top and light at the bottom
  QLinearGradient seat(0, ctr.y() - radius, 0, ctr.y() + radius);
  seat.setColorAt(0, c(0x707a8c));
  seat.setColorAt(1, c(0xf6f7f9));
  p.setBrush(seat);
  p.drawEllipse(ctr, radius, radius);
  const qreal capR = radius - 1.6;
  p.setBrush(c(0x4c5566));
  p.drawEllipse(ctr, capR, capR);
  const qreal faceR = capR - 0.9;
  QLinearGradient cap(0, ctr.y() - faceR, 0, ctr.y() + faceR);
  if (!pressed) {
    cap.setColorAt(0, c(0xfbfcfd));
    cap.setColorAt(0.5, c(0xe2e6ec));
    cap.setColorAt(1, c(0xaeb6c3));
  } else {
    cap.setColorAt(0, c(0x98a2b2));
    cap.setColorAt(0.45, c(0xc3cad5));
    cap.setColorAt(1, c(0xe8ebf0));
  }
  p.setBrush(cap);
  p.drawEllipse(ctr, faceR, faceR);
  if (!pressed) {
    // gloss on the upper half of the cap
    QLinearGradient gl(0, ctr.y() - faceR, 0, ctr.y());
    gl.setColorAt(0, c(0xfcfdfe, 190));
    gl.setColorAt(1, c(0xfcfdfe, 0));
    p.setBrush(gl);
    p.drawEllipse(QPointF(ctr.x(), ctr.y() - faceR * 0.42), faceR * 0.78, faceR * 0.52);
  } else {
    // lit: a blue ring just inside the seat, and an inner shadow at the top
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c(0x3b8cff, 230), 1.3));
    p.drawEllipse(ctr, faceR - 0.4, faceR - 0.4);
    p.setPen(QPen(c(0x1a2030, 70), 1.6));
    p.drawArc(QRectF(ctr.x() - faceR + 1.6, ctr.y() - faceR + 1.6, 2 * faceR - 3.2, 2 * faceR - 3.2), 30 * 16,
              120 * 16);
    p.setPen(Qt::NoPen);
  }
  glyph(p, ctr, pressed ? c(0x000000) : c(0x25304a));
  p.restore();
}

void triangle(QPainter& p, QPointF tip, qreal w, qreal h, bool right, const QColor& col) {
  QPainterPath t;
  const qreal base = right ? tip.x() - w : tip.x() + w;
  t.moveTo(tip);
  t.lineTo(base, tip.y() - h / 2);
  t.lineTo(base, tip.y() + h / 2);
  t.closeSubpath();
  p.fillPath(t, col);
}

void glyphPlay(QPainter& p, QPointF o, const QColor& ink) { triangle(p, {o.x() + 4.8, o.y()}, 8.0, 9.0, true, ink); }
void glyphPause(QPainter& p, QPointF o, const QColor& ink) {
  p.fillRect(QRectF(o.x() - 4.0, o.y() - 4.5, 3.0, 9.0), ink);
  p.fillRect(QRectF(o.x() + 1.0, o.y() - 4.5, 3.0, 9.0), ink);
}
void glyphStop(QPainter& p, QPointF o, const QColor& ink) {
  p.fillRect(QRectF(o.x() - 4.0, o.y() - 4.0, 8.0, 8.0), ink);
}
void glyphRewind(QPainter& p, QPointF o, const QColor& ink) {
  triangle(p, {o.x() - 5.5, o.y()}, 5.5, 7.5, false, ink);
  triangle(p, {o.x() - 0.5, o.y()}, 5.5, 7.5, false, ink);
  p.fillRect(QRectF(o.x() - 6.8, o.y() - 3.75, 1.3, 7.5), ink);
}
void glyphForward(QPainter& p, QPointF o, const QColor& ink) {
  triangle(p, {o.x() + 0.5, o.y()}, 5.5, 7.5, true, ink);
  triangle(p, {o.x() + 5.5, o.y()}, 5.5, 7.5, true, ink);
  p.fillRect(QRectF(o.x() + 5.5, o.y() - 3.75, 1.3, 7.5), ink);
}
void glyphSpeaker(QPainter& p, QPointF o, const QColor& ink) {
  QPainterPath s;
  s.moveTo(o.x() - 5.2, o.y() - 1.8);
  s.lineTo(o.x() - 3.0, o.y() - 1.8);
  s.lineTo(o.x() + 0.2, o.y() - 4.6);
  s.lineTo(o.x() + 0.2, o.y() + 4.6);
  s.lineTo(o.x() - 3.0, o.y() + 1.8);
  s.lineTo(o.x() - 5.2, o.y() + 1.8);
  s.closeSubpath();
  p.fillPath(s, ink);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(ink, 1.1, Qt::SolidLine, Qt::FlatCap));
  p.drawArc(QRectF(o.x() - 1.6, o.y() - 2.4, 4.8, 4.8), -50 * 16, 100 * 16);
  p.drawArc(QRectF(o.x() - 3.4, o.y() - 4.2, 8.4, 8.4), -50 * 16, 100 * 16);
  p.setPen(Qt::NoPen);
}
void glyphEject(QPainter& p, QPointF o, const QColor& ink) {
  QPainterPath t;
  t.moveTo(o.x(), o.y() - 5.0);
  t.lineTo(o.x() + 4.6, o.y() + 0.2);
  t.lineTo(o.x() - 4.6, o.y() + 0.2);
  t.closeSubpath();
  p.fillPath(t, ink);
  p.fillRect(QRectF(o.x() - 4.6, o.y() + 2.0, 9.2, 2.0), ink);
}

// ---------------------------------------------------------------------------------------------
// Geometry of the face, in window coordinates. The hot zones and labels of the window sit on these.

constexpr int kFaceW = 290, kFaceH = 145;
const QRectF kDisplay(9, 28, 233, 59);  // x 9..241, y 28..86
const QPointF kRewind(19.5, 126), kPlay(49.5, 126), kStop(79.5, 126), kForward(109.5, 126);
constexpr qreal kTransportR = 13.5;
const QPointF kSpeaker(143.0, 130.0);  // muted picture lies at 134,121
constexpr qreal kSpeakerR = 8.5;
const QPointF kEject(261.5, 76.0);  // under the 250,66 25x20 hot zone
constexpr qreal kEjectR = 9.0;
const QPointF kBlueDot(279.5, 76.0);
const QRectF kScheduleButton(200.5, 90.5, 80, 19);  // under the 200,90 81x20 hot zone
const QRect kPlayPicture(35, 112, 30, 29), kStopPicture(65, 112, 30, 29);
const QRect kMutedPicture(134, 121, 19, 19);
const QRect kKnobAtStart(190, 128, 17, 9);

// The label rectangles that the face must leave free for the window's own text.
struct LabelArea {
  QRect rect;
  bool onDisplay;  // white text on the dark display, otherwise black text on silver
};
const std::array<LabelArea, 5> kFaceLabels = {{
    {QRect(120, 52, 121, 13), true},   // status
    {QRect(176, 116, 65, 13), false},  // volume
    {QRect(144, 32, 41, 13), true},    // stereo
    {QRect(24, 68, 201, 13), true},    // station on air
    {QRect(32, 36, 97, 20), true},     // elapsed time
}};

QPainterPath bodyPath() {
  QPainterPath b;
  b.addRoundedRect(QRectF(0, 0, kFaceW, kFaceH), 8.5, 8.5);
  return b;
}

// `buttons` false leaves out the round transport and speaker buttons: the indicator pictures are
// cut from that bare face and draw their own button, so no antialiased edge is drawn twice.
void paintFaceBase(QImage& img, bool buttons) {
  img.fill(kPureWhite);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QPainterPath body = bodyPath();

  // silver body, brushed horizontally (the streaks vary by row only, so the knob's background
  // looks the same wherever it stands on the track)
  p.fillPath(body, vgrad(0, kFaceH, {{0, c(0xf2f4f7)}, {0.35, c(0xe3e7ec)}, {0.75, c(0xd2d7de)}, {1, c(0xbcc2cc)}}));
  p.save();
  p.setClipPath(body);
  Lcg rnd{7};
  for (int y = 16; y < kFaceH; ++y) {
    const int v = rnd.next(7) - 3;
    if (v == 0) continue;
    hline(p, 0, kFaceW - 1, y, v > 0 ? c(0xffffff, 5 * v) : c(0x5a6270, -5 * v));
  }
  p.restore();

  // title strip
  p.save();
  p.setClipPath(body);
  p.fillRect(QRect(0, 0, kFaceW, 15), titleGradient(0, 15));
  hline(p, 0, kFaceW - 1, 15, c(0x6f7889));
  hline(p, 0, kFaceW - 1, 16, c(0xf4f6f9));
  p.restore();
  drawNotes(p, QRectF(4, 2, 11, 11), c(0xbfe0ff), c(0x6aaaf0), c(0x0a1a3a), 0);
  {
    const QFont f = font(11, true);
    p.setFont(f);
    const QFontMetrics fm(f);
    const QString title = QStringLiteral("Velnor");
    const int tw = fm.horizontalAdvance(title);
    const int centre = 128;
    const int tx = centre - tw / 2;
    p.setPen(c(0x061230));
    p.drawText(QPoint(tx, 12), title);
    p.setPen(c(0xe8eefa));
    p.drawText(QPoint(tx, 11), title);
    raisedLine(p, 20, tx - 7, 7);
    raisedLine(p, tx + tw + 6, 240, 7);
  }
  titleBox(p, QRect(248, 4, 10, 10), BoxGlyph::Minimise);
  titleBox(p, QRect(261, 4, 10, 10), BoxGlyph::Restore);
  titleBox(p, QRect(274, 4, 10, 10), BoxGlyph::Close);

  // display: sunken bezel, dark-blue glass with a faint row texture
  {
    QPainterPath bezel;
    bezel.addRoundedRect(kDisplay.adjusted(-2, -2, 2, 2), 10, 10);
    p.fillPath(bezel, vgrad(kDisplay.top() - 2, kDisplay.bottom() + 2,
                            {{0, c(0x8a93a3)}, {0.5, c(0xbfc5cf)}, {1, c(0xf7f8fa)}}));
    QPainterPath glass;
    glass.addRoundedRect(kDisplay, 8, 8);
    p.fillPath(glass, c(0x050e24));
    QPainterPath inner;
    inner.addRoundedRect(kDisplay.adjusted(1, 1, -1, -1), 7, 7);
    p.fillPath(inner,
               vgrad(kDisplay.top(), kDisplay.bottom(), {{0, c(0x0c2250)}, {0.5, c(0x0f2a60)}, {1, c(0x0a1d46)}}));
    p.save();
    p.setClipPath(inner);
    for (int y = 29; y <= 86; y += 2) hline(p, 9, 241, y, c(0x000000, 22));
    // reflection across the upper part of the glass
    QRadialGradient sheen(QPointF(80, 4), 150);
    sheen.setColorAt(0, c(0x9cc4ff, 34));
    sheen.setColorAt(1, c(0x9cc4ff, 0));
    p.fillRect(QRectF(9, 28, 233, 26), sheen);
    // inner shadow along the top edge
    p.fillRect(QRectF(9, 29, 233, 3), vgrad(29, 32, {{0, c(0x000000, 90)}, {1, c(0x000000, 0)}}));
    // ghost segments of a level meter in the free corner right of the stereo text
    for (int k = 0; k < 11; ++k) {
      const int x = 192 + 4 * k;
      const int h = 3 + k;
      p.fillRect(QRect(x, 47 - h, 2, h), k < 7 ? c(0x2f6cc0) : c(0x1c3f7a));
    }
    // dotted divider between the status line and the station line
    for (int x = 16; x <= 232; x += 2) p.fillRect(QRect(x, 66, 1, 1), c(0x3060a8));
    p.restore();
    // small on-air mark before the station name
    p.setPen(Qt::NoPen);
    p.setBrush(c(0x6fb0ff));
    p.drawEllipse(QPointF(15.0, 74.5), 1.6, 1.6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c(0x6fb0ff), 1.0));
    p.drawArc(QRectF(11.5, 71, 7, 7), -50 * 16, 100 * 16);
    p.drawArc(QRectF(9.0, 68.5, 12, 12), -45 * 16, 90 * 16);
    p.setPen(Qt::NoPen);
  }

  // speaker grille above the eject button
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 6; ++col) {
      const QPointF h(251.5 + 6 * col, 25.5 + 6 * row);
      p.setBrush(c(0xf8f9fb));
      p.drawEllipse(h + QPointF(0.3, 0.6), 1.5, 1.5);
      p.setBrush(c(0x454d5c));
      p.drawEllipse(h, 1.35, 1.35);
    }
  }

  // eject-style button and the blue mark beside it
  roundButton(p, kEject, kEjectR, false, glyphEject);
  {
    p.setBrush(c(0x7d8698));
    p.drawEllipse(kBlueDot, 3.2, 3.2);
    QRadialGradient g(kBlueDot + QPointF(-0.8, -1.0), 3.0);
    g.setColorAt(0, c(0xbfe1ff));
    g.setColorAt(0.5, c(0x3f8ef5));
    g.setColorAt(1, c(0x1348a8));
    p.setBrush(g);
    p.drawEllipse(kBlueDot, 2.5, 2.5);
  }

  // position groove (no function)
  {
    QPainterPath groove;
    groove.addRoundedRect(QRectF(12, 97, 180, 5), 2.5, 2.5);
    p.fillPath(groove, vgrad(97, 102, {{0, c(0x5a6374)}, {1, c(0x8c95a5)}}));
    QPainterPath inside;
    inside.addRoundedRect(QRectF(13, 98, 178, 3), 1.5, 1.5);
    p.fillPath(inside, vgrad(98, 101, {{0, c(0x2b3343)}, {1, c(0x4c5567)}}));
    for (int x = 22; x <= 182; x += 16) p.fillRect(QRect(x, 93, 1, 2), c(0x8e97a6));
  }

  // pill-shaped schedule button
  {
    QPainterPath shadow;
    shadow.addRoundedRect(kScheduleButton.translated(0, 1.2), 9.5, 9.5);
    p.fillPath(shadow, c(0x3a4252, 60));
    QPainterPath pill;
    pill.addRoundedRect(kScheduleButton, 9.5, 9.5);
    p.fillPath(pill, c(0x5f6878));
    QPainterPath face;
    face.addRoundedRect(kScheduleButton.adjusted(1, 1, -1, -1), 8.5, 8.5);
    p.fillPath(face, vgrad(91.5, 108.5, {{0, c(0xfafbfc)}, {0.5, c(0xe3e7ed)}, {0.51, c(0xd6dbe3)}, {1, c(0xbfc6d1)}}));
    const QFont f = font(12);
    p.setFont(f);
    const QString text = u8("查看节目表");
    const int tw = QFontMetrics(f).horizontalAdvance(text);
    const int tx = static_cast<int>(kScheduleButton.center().x()) - tw / 2;
    p.setPen(c(0xf4f6f9));
    p.drawText(QPoint(tx, 105), text);
    p.setPen(c(0x1b2947));
    p.drawText(QPoint(tx, 104), text);
  }

  // transport buttons
  if (buttons) {
    roundButton(p, kRewind, kTransportR, false, glyphRewind);
    roundButton(p, kPlay, kTransportR, false, glyphPlay);
    roundButton(p, kStop, kTransportR, false, glyphStop);
    roundButton(p, kForward, kTransportR, false, glyphForward);
    roundButton(p, kSpeaker, kSpeakerR, false, glyphSpeaker);
  }

  // seven dots of growing size, bottom-aligned, between the speaker and the volume text
  {
    qreal x = 153.6;
    for (int k = 0; k < 7; ++k) {
      const qreal d = 1.2 + 0.4 * k;
      const QPointF ctr(x + d / 2, 126.6 - d / 2);
      p.setBrush(c(0xfafbfc, 200));
      p.drawEllipse(ctr + QPointF(0.15, 0.45), d / 2, d / 2);
      p.setBrush(c(0x3b4a66));
      p.drawEllipse(ctr, d / 2, d / 2);
      x += d + 0.4;
    }
  }

  // volume groove: the knob travels x 158..243, the fill bar lies in y 131..134
  {
    QPainterPath g;
    g.addRoundedRect(QRectF(157, 130, 88, 6), 3, 3);
    p.fillPath(g, vgrad(130, 136, {{0, c(0x5a6374)}, {1, c(0xf2f4f7)}}));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(158, 131, 86, 4), vgrad(131, 135, {{0, c(0x1f2635)}, {1, c(0x3e4759)}}));
    p.setRenderHint(QPainter::Antialiasing, true);
  }

  // resize grip (no function)
  p.setRenderHint(QPainter::Antialiasing, false);
  for (int k = 0; k < 3; ++k) {
    const int s = 420 - 4 * k;  // points with x + y == s
    for (int x = 276; x <= 286; ++x) {
      const int y = s - x;
      if (y < 130 || y > 141) continue;
      p.fillRect(QRect(x, y, 1, 1), c(0x737c8d));
      if (x + 1 <= 287) p.fillRect(QRect(x + 1, y, 1, 1), c(0xfbfcfd));
    }
  }
  p.setRenderHint(QPainter::Antialiasing, true);

  // outline of the body with a soft inner highlight
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c(0x5b6373), 1.0));
  p.drawRoundedRect(QRectF(0.5, 0.5, kFaceW - 1, kFaceH - 1), 8, 8);
  p.setPen(QPen(c(0xfafbfc, 150), 1.0));
  p.save();
  p.setClipRect(QRect(0, 17, kFaceW, kFaceH));
  p.drawRoundedRect(QRectF(1.5, 1.5, kFaceW - 3, kFaceH - 3), 7, 7);
  p.restore();
}

// Everything inside the body that came out pure white by accident is made near-white, then the
// deliberate highlight lines, which the window lets its button-face colour show through, go on.
void finishFace(QImage& img) {
  QImage mask(img.size(), QImage::Format_ARGB32_Premultiplied);
  mask.setDevicePixelRatio(img.devicePixelRatio());
  mask.fill(Qt::transparent);
  {
    QPainter m(&mask);
    m.setRenderHint(QPainter::Antialiasing, true);
    m.fillPath(bodyPath(), Qt::black);
  }
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixel(x, y) == kPureWhite && qAlpha(mask.pixel(x, y)) > 0) img.setPixel(x, y, c(0xfbfbfb).rgb());
    }
  }
  QPainter p(&img);
  hline(p, 14, 190, 102, QColor(kPureWhite));  // under the position groove
  hline(p, 206, 274, 92, QColor(kPureWhite));  // top of the schedule button
  hline(p, 4, 285, 17, QColor(kPureWhite));    // under the title strip's shadow line
}

// The pictures that lie over the face are cut from it, so that their surroundings match.
QImage cutFromFace(const QImage& face, const QRect& r) {
  QImage out = face.copy(toDevice(r)).convertToFormat(QImage::Format_RGB32);
  out.setDevicePixelRatio(face.devicePixelRatio());
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      if (out.pixel(x, y) == kPureWhite) out.setPixel(x, y, kButtonFace);
  return out;
}

QImage paintButtonState(const QImage& face, const QRect& where, QPointF centre, qreal radius,
                        const std::function<void(QPainter&, QPointF, const QColor&)>& glyph, bool stroke = false) {
  QImage img = cutFromFace(face, where);
  QPainter p(&img);
  p.translate(-where.topLeft());
  roundButton(p, centre, radius, !stroke, glyph);
  if (stroke) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(c(0xfbfbfb), 3.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF a = centre + QPointF(-5.0, -5.0), b = centre + QPointF(5.0, 5.0);
    p.drawLine(a, b);
    p.setPen(QPen(c(0xd42a22), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
  }
  return img;
}

QImage paintKnob(const QImage& face) {
  QImage img = cutFromFace(face, kKnobAtStart);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath shadow;
  shadow.addRoundedRect(QRectF(0.5, 1.0, 16, 8), 4, 4);
  p.fillPath(shadow, c(0x1c2230, 70));
  QPainterPath outer;
  outer.addRoundedRect(QRectF(0, 0, 17, 8.6), 4.3, 4.3);
  p.fillPath(outer, c(0x4e5768));
  QPainterPath cap;
  cap.addRoundedRect(QRectF(1, 1, 15, 6.6), 3.3, 3.3);
  p.fillPath(cap, vgrad(1, 7.6, {{0, c(0xfdfdfe)}, {0.5, c(0xe1e5eb)}, {1, c(0xa9b1bf)}}));
  // grip line in the middle column, where the fill bar ends
  p.setRenderHint(QPainter::Antialiasing, false);
  vline(p, 8, 2, 6, c(0x6c7588));
  vline(p, 9, 2, 6, c(0xf9fafb));
  return img;
}

// ---------------------------------------------------------------------------------------------
// The small 24-bit pictures

QImage paintHighlight() {
  QImage img = canvas(215, 13);
  QPainter p(&img);
  p.fillRect(img.rect(), vgrad(0, 13, {{0, c(0x5c9cf0)}, {0.45, c(0x2f6fd0)}, {1, c(0x123d94)}}));
  hline(p, 0, 214, 0, c(0x9cc6ff));
  hline(p, 0, 214, 12, c(0x0b2a6c));
  vline(p, 0, 0, 12, c(0x7fb2f8));
  // mark near the right end
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(c(0x0d2c70));
  p.drawEllipse(QPointF(206.5, 7.0), 3.2, 3.2);
  QRadialGradient g(QPointF(205.8, 5.6), 3.2);
  g.setColorAt(0, c(0xf0f8ff));
  g.setColorAt(1, c(0x8cc8ff));
  p.setBrush(g);
  p.drawEllipse(QPointF(206.5, 6.5), 2.6, 2.6);
  return img;
}

QImage paintVolumeFill() {
  QImage img = canvas(81, 4);
  QPainter p(&img);
  for (int x = 0; x < 81; ++x) {
    const double t = x / 80.0;  // slightly brighter towards the loud end
    auto mix = [t](unsigned a, unsigned b) {
      auto ch = [t](int ca, int cb) { return static_cast<int>(std::lround(ca + (cb - ca) * t)); };
      return qRgb(ch(qRed(a), qRed(b)), ch(qGreen(a), qGreen(b)), ch(qBlue(a), qBlue(b)));
    };
    p.fillRect(QRect(x, 0, 1, 1), QColor(mix(0x23579e, 0x2f6fcf)));
    p.fillRect(QRect(x, 1, 1, 1), QColor(mix(0x9cc8f4, 0xc4e2ff)));
    p.fillRect(QRect(x, 2, 1, 1), QColor(mix(0x3c78c8, 0x4f92ee)));
    p.fillRect(QRect(x, 3, 1, 1), QColor(mix(0x173c7c, 0x1d4e9c)));
  }
  return img;
}

QImage paintIcon() {
  QImage img = canvas(32, 32, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  drawNotes(p, QRectF(0, 0.5, 32, 32), c(0x6fb4ff), c(0x1a55c8), c(0x0b2a70), 1.1);
  // a highlight along the beam
  p.setPen(QPen(c(0xd8ecff, 170), 1.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(13.6, 7.2), QPointF(27.6, 4.3));
  return img;
}

// ---------------------------------------------------------------------------------------------
// List panel and schedule

void panelFrame(QPainter& p, int w, int h, int visibleW, int visibleH, const QString& title,
                const std::function<void(QPainter&)>& boxes, int linesEnd) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRect(0, 0, w, h), c(0x5b6373));
  p.fillRect(QRect(1, 1, visibleW - 2, visibleH - 2), vgrad(0, visibleH, {{0, c(0xe9ecf0)}, {1, c(0xc7ccd5)}}));
  hline(p, 1, visibleW - 2, 1, c(0xfafbfc));
  vline(p, 1, 1, visibleH - 2, c(0xf6f7f9));
  hline(p, 2, visibleW - 2, visibleH - 2, c(0x9aa2b0));
  vline(p, visibleW - 2, 2, visibleH - 2, c(0x9aa2b0));

  // title strip
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath strip;
  strip.addRoundedRect(QRectF(2, 2, visibleW - 4, 16), 3, 3);
  p.fillPath(strip, titleGradient(2, 18));
  p.setRenderHint(QPainter::Antialiasing, false);
  hline(p, 4, visibleW - 5, 18, c(0xf4f6f9));
  drawNotes(p, QRectF(6, 4, 11, 11), c(0xbfe0ff), c(0x6aaaf0), c(0x0a1a3a), 0);
  const QFont f = font(12, true);
  p.setFont(f);
  const int tw = QFontMetrics(f).horizontalAdvance(title);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(c(0x061230));
  p.drawText(QPoint(21, 15), title);
  p.setPen(c(0xeef3fb));
  p.drawText(QPoint(21, 14), title);
  raisedLine(p, 21 + tw + 7, linesEnd, 9);
  boxes(p);
}

// Sunken dark-blue area inside a panel.
void darkWell(QPainter& p, const QRectF& r) {
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath bezel;
  bezel.addRoundedRect(r.adjusted(-1, -1, 1, 1), 5, 5);
  p.fillPath(bezel, vgrad(r.top() - 1, r.bottom() + 1, {{0, c(0x7e8798)}, {1, c(0xf7f8fa)}}));
  QPainterPath well;
  well.addRoundedRect(r, 4, 4);
  p.fillPath(well, c(0x050e24));
  QPainterPath inner;
  inner.addRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
  p.fillPath(inner, vgrad(r.top(), r.bottom(), {{0, c(0x0d2454)}, {1, c(0x0a1d46)}}));
  p.fillRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 2, 3),
             vgrad(r.top() + 1, r.top() + 4, {{0, c(0x000000, 90)}, {1, c(0x000000, 0)}}));
}

constexpr int kListTop = 145;  // the panel's top in the window
constexpr int kFirstRowTop = 172 - kListTop;

QImage paintList() {
  QImage img = canvas(290, 234);
  QPainter p(&img);
  panelFrame(
      p, 290, 234, 289, 233, u8("播放列表"), [](QPainter& q) { titleBox(q, QRect(272, 5, 15, 10), BoxGlyph::Close); },
      264);
  const QRectF well(4, 22, 281, 207);  // x 4..284, y 22..228
  darkWell(p, well);
  p.setRenderHint(QPainter::Antialiasing, false);
  // number column, a shade darker than the list
  p.fillRect(QRect(5, 23, 61, 205), c(0x000814, 70));
  vline(p, 66, 24, 226, c(0x6cb0f4));  // separator just left of the highlight bar (x 68)
  vline(p, 67, 24, 226, c(0x061230));
  const QFont f = font(11);
  p.setFont(f);
  p.setRenderHint(QPainter::Antialiasing, true);
  for (int k = 0; k < 10; ++k) {
    const int top = kFirstRowTop + 20 * k;
    // dotted guide between rows
    if (k < 9)
      for (int x = 72; x <= 280; x += 3) p.fillRect(QRect(x, top + 16, 1, 1), c(0x1d3c74));
    p.setPen(c(0xf4f7fc));
    // Drawn on the baseline the station labels use (0.92 em below their top, see TLabel), so a
    // number and its station name line up; if the labels ever place their text differently, this
    // has to follow.
    const int baseline = top + qRound(0.92 * f.pixelSize());
    p.drawText(QRect(10, baseline - QFontMetrics(f).ascent(), 55, 32), Qt::AlignRight | Qt::AlignTop,
               QString::number(k + 1) + u8("、"));
  }
  return img;
}

using Slot = app::TScheduleSlot;

constexpr int kScheduleRowPitch = 22;

void scheduleSection(QPainter& p, int top, const QString& zh, const QString& en, const Slot* rows, int count) {
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath band;
  band.addRoundedRect(QRectF(8, top, 274, 20), 3, 3);
  p.fillPath(band, vgrad(top, top + 20, {{0, c(0x3868b4)}, {1, c(0x1c4388)}}));
  p.setRenderHint(QPainter::Antialiasing, false);
  hline(p, 10, 279, top, c(0x6d9be0));
  const QFont fz = font(12, true), fe = font(11);
  p.setFont(fz);
  p.setPen(c(0xf4f7fc));
  p.drawText(QPoint(14, top + 15), zh);
  const int zw = QFontMetrics(fz).horizontalAdvance(zh);
  p.setFont(fe);
  p.setPen(c(0xa9cdfa));
  p.drawText(QPoint(14 + zw + 10, top + 15), en);

  const QFont ft = font(11), fn = font(12), fen = font(11);
  for (int k = 0; k < count; ++k) {
    const int y = top + 22 + k * kScheduleRowPitch;
    if (k % 2 == 1) p.fillRect(QRect(8, y, 274, kScheduleRowPitch), c(0x6da0ff, 16));
    if (k + 1 < count) hline(p, 12, 277, y + kScheduleRowPitch - 1, c(0x183466));
    const int base = y + 15;
    p.setFont(ft);
    p.setPen(c(0x7fbaff));
    p.drawText(QPoint(14, base), QString::fromLatin1(rows[k].time));
    p.setFont(fn);
    p.setPen(c(0xf4f7fc));
    p.drawText(QPoint(86, base), u8(rows[k].zh));
    const QString en = QString::fromUtf8(rows[k].en);
    QFont f = fen;
    int avail = 278 - 156;
    while (QFontMetrics(f).horizontalAdvance(en) > avail && f.pixelSize() > 9) f.setPixelSize(f.pixelSize() - 1);
    p.setFont(f);
    p.setPen(c(0xb4c6e2));
    p.drawText(QPoint(156, base), en);
  }
}

QImage paintSchedule() {
  QImage img = canvas(290, 378);
  QPainter p(&img);
  panelFrame(
      p, 290, 378, 290, 378, u8("节目表"),
      [](QPainter& q) {
        titleBox(q, QRect(258, 4, 10, 10), BoxGlyph::Restore);
        titleBox(q, QRect(273, 4, 10, 10), BoxGlyph::Close);
      },
      250);
  darkWell(p, QRectF(4, 22, 282, 352));  // x 4..285, y 22..373
  const int first = 27;
  scheduleSection(p, first, u8(app::kScheduleWeekdays.zh), QString::fromUtf8(app::kScheduleWeekdays.en),
                  app::kScheduleWeekdaySlots.data(), static_cast<int>(app::kScheduleWeekdaySlots.size()));
  const int second = first + 22 + 7 * kScheduleRowPitch + 8;
  scheduleSection(p, second, u8(app::kScheduleWeekend.zh), QString::fromUtf8(app::kScheduleWeekend.en),
                  app::kScheduleWeekendSlots.data(), static_cast<int>(app::kScheduleWeekendSlots.size()));
  return img;
}

// ---------------------------------------------------------------------------------------------
// 256-colour palettes: median cut over the picture's colours, refined by a few k-means rounds.
// With `keepWhite`, pure white gets an entry of its own and no other colour may map to it.

struct ColourCount {
  int r, g, b;
  std::int64_t n;
};

std::vector<QRgb> makePalette(const std::vector<ColourCount>& in, int entries) {
  std::vector<QRgb> pal;
  if (in.empty() || entries <= 0) return pal;
  if (static_cast<int>(in.size()) <= entries) {
    for (const auto& e : in) pal.push_back(qRgb(e.r, e.g, e.b));
    return pal;
  }
  std::vector<ColourCount> v = in;
  struct Box {
    std::size_t lo, hi;
    double sse;
    int axis;
  };
  auto measure = [&v](std::size_t lo, std::size_t hi) {
    double n = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (std::size_t i = lo; i < hi; ++i) {
      const double w = static_cast<double>(v[i].n);
      const int ch[3] = {v[i].r, v[i].g, v[i].b};
      n += w;
      for (int a = 0; a < 3; ++a) {
        s[a] += w * ch[a];
        q[a] += w * ch[a] * ch[a];
      }
    }
    Box b{lo, hi, 0, 0};
    double best = -1;
    for (int a = 0; a < 3; ++a) {
      const double var = q[a] - s[a] * s[a] / n;
      b.sse += var;
      if (var > best) {
        best = var;
        b.axis = a;
      }
    }
    if (hi - lo < 2) b.sse = 0;
    return b;
  };
  std::vector<Box> boxes{measure(0, v.size())};
  while (static_cast<int>(boxes.size()) < entries) {
    auto it = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.sse < b.sse; });
    if (it->sse <= 0) break;
    Box b = *it;
    auto key = [a = b.axis](const ColourCount& e) { return a == 0 ? e.r : a == 1 ? e.g : e.b; };
    std::sort(v.begin() + b.lo, v.begin() + b.hi,
              [&](const ColourCount& x, const ColourCount& y) { return key(x) < key(y); });
    std::int64_t total = 0;
    for (std::size_t i = b.lo; i < b.hi; ++i) total += v[i].n;
    std::int64_t acc = 0;
    std::size_t cut = b.lo + 1;
    for (std::size_t i = b.lo; i < b.hi - 1; ++i) {
      acc += v[i].n;
      cut = i + 1;
      if (acc * 2 >= total) break;
    }
    *it = measure(b.lo, cut);
    boxes.push_back(measure(cut, b.hi));
  }
  std::vector<std::array<double, 3>> centres;
  for (const Box& b : boxes) {
    double n = 0, s[3] = {0, 0, 0};
    for (std::size_t i = b.lo; i < b.hi; ++i) {
      n += v[i].n;
      s[0] += v[i].n * double(v[i].r);
      s[1] += v[i].n * double(v[i].g);
      s[2] += v[i].n * double(v[i].b);
    }
    centres.push_back({s[0] / n, s[1] / n, s[2] / n});
  }
  for (int round = 0; round < 6; ++round) {
    std::vector<std::array<double, 4>> sum(centres.size(), {0, 0, 0, 0});
    for (const auto& e : v) {
      std::size_t best = 0;
      double bd = 1e30;
      for (std::size_t k = 0; k < centres.size(); ++k) {
        const double dr = e.r - centres[k][0], dg = e.g - centres[k][1], db = e.b - centres[k][2];
        const double d = dr * dr + dg * dg + db * db;
        if (d < bd) {
          bd = d;
          best = k;
        }
      }
      sum[best][0] += e.n * double(e.r);
      sum[best][1] += e.n * double(e.g);
      sum[best][2] += e.n * double(e.b);
      sum[best][3] += double(e.n);
    }
    for (std::size_t k = 0; k < centres.size(); ++k)
      if (sum[k][3] > 0) centres[k] = {sum[k][0] / sum[k][3], sum[k][1] / sum[k][3], sum[k][2] / sum[k][3]};
  }
  for (const auto& ce : centres)
    pal.push_back(qRgb(static_cast<int>(std::lround(ce[0])), static_cast<int>(std::lround(ce[1])),
                       static_cast<int>(std::lround(ce[2]))));
  return pal;
}

QImage toIndexed8(const QImage& src, bool keepWhite) {
  const QImage rgb = src.convertToFormat(QImage::Format_RGB32);
  std::unordered_map<QRgb, std::int64_t> hist;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) ++hist[rgb.pixel(x, y) | 0xff000000u];
  std::vector<ColourCount> colours;
  bool hasWhite = false;
  for (const auto& [col, n] : hist) {
    if (keepWhite && col == kPureWhite) {
      hasWhite = true;
      continue;
    }
    colours.push_back({qRed(col), qGreen(col), qBlue(col), n});
  }
  std::sort(colours.begin(), colours.end(), [](const ColourCount& a, const ColourCount& b) {
    return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
  });
  std::vector<QRgb> pal;
  if (hasWhite) pal.push_back(kPureWhite);
  const std::size_t firstFree = pal.size();
  for (QRgb e : makePalette(colours, 256 - static_cast<int>(pal.size()))) {
    if (keepWhite && (e | 0xff000000u) == kPureWhite) e = qRgb(254, 254, 254);
    pal.push_back(e | 0xff000000u);
  }
  std::unordered_map<QRgb, int> index;
  for (const auto& e : colours) {
    int best = static_cast<int>(firstFree);
    int bd = 1 << 30;
    for (std::size_t k = firstFree; k < pal.size(); ++k) {
      const int dr = e.r - qRed(pal[k]), dg = e.g - qGreen(pal[k]), db = e.b - qBlue(pal[k]);
      const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
      if (d < bd) {
        bd = d;
        best = static_cast<int>(k);
      }
    }
    index[qRgb(e.r, e.g, e.b)] = best;
  }
  while (pal.size() < 256) pal.push_back(qRgb(0, 0, 0));
  QImage out(rgb.size(), QImage::Format_Indexed8);
  out.setColorTable(QList<QRgb>(pal.begin(), pal.end()));
  for (int y = 0; y < rgb.height(); ++y) {
    uchar* line = out.scanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb col = rgb.pixel(x, y) | 0xff000000u;
      line[x] = static_cast<uchar>((hasWhite && col == kPureWhite) ? 0 : index.at(col));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// BMP files (BITMAPINFOHEADER, bottom-up rows, no compression)

void put16(QByteArray& b, int v) {
  b.append(char(v & 0xff));
  b.append(char((v >> 8) & 0xff));
}
void put32(QByteArray& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
}

QByteArray encodeBmp(const QImage& img, int bits) {
  const int w = img.width(), h = img.height();
  const int stride = ((w * bits + 31) / 32) * 4;
  const int paletteBytes = bits == 8 ? 256 * 4 : 0;
  const std::uint32_t offset = 14 + 40 + paletteBytes;
  QByteArray b;
  b.append("BM");
  put32(b, offset + static_cast<std::uint32_t>(stride * h));
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(w));
  put32(b, static_cast<std::uint32_t>(h));
  put16(b, 1);
  put16(b, bits);
  put32(b, 0);  // BI_RGB
  put32(b, static_cast<std::uint32_t>(stride * h));
  put32(b, 3780);  // 96 dots per inch
  put32(b, 3780);
  put32(b, bits == 8 ? 256 : 0);
  put32(b, 0);
  if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      const QRgb e = img.color(i);
      b.append(char(qBlue(e)));
      b.append(char(qGreen(e)));
      b.append(char(qRed(e)));
      b.append(char(0));
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    QByteArray row;
    for (int x = 0; x < w; ++x) {
      if (bits == 8) {
        row.append(char(img.pixelIndex(x, y)));
      } else {
        const QRgb e = img.pixel(x, y);
        row.append(char(qBlue(e)));
        row.append(char(qGreen(e)));
        row.append(char(qRed(e)));
      }
    }
    while (row.size() < stride) row.append(char(0));
    b.append(row);
  }
  return b;
}

void writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

// Reads the file back and checks what the window relies on: size and stored depth, and that Qt
// decodes it to the same pixels.
void checkWritten(const QString& path, const QImage& painted, int bits) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot reread " + path.toStdString());
  const QByteArray d = f.readAll();
  auto le = [&d](int at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint32_t(std::uint8_t(d[at + i])) << (8 * i);
    return v;
  };
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || int(le(18, 4)) != painted.width() ||
      int(le(22, 4)) != painted.height() || int(le(28, 2)) != bits)
    throw std::runtime_error("bad header in " + path.toStdString());
  QImage back(path);
  if (back.isNull() || back.size() != painted.size()) throw std::runtime_error("Qt cannot read " + path.toStdString());
  const QImage a = back.convertToFormat(QImage::Format_RGB32);
  const QImage e = painted.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) | 0xff000000u) != (e.pixel(x, y) | 0xff000000u))
        throw std::runtime_error("pixels differ after reading back " + path.toStdString());
}

double luminance(QRgb p) { return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p); }

// The face's own promises to the window: white only where the window is meant to show through,
// and nothing painted under the labels that would fight with their text.
void checkFace(const QImage& face) {
  const QImage f = face.convertToFormat(QImage::Format_RGB32);
  if ((f.pixel(0, f.height() - 1) | 0xff000000u) != kPureWhite)
    throw std::runtime_error("face: bottom-left pixel is not pure white");
  for (const LabelArea& l : kFaceLabels) {
    double lo = 255, hi = 0;
    const QRect r = toDevice(l.rect);
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb px = f.pixel(x, y) | 0xff000000u;
        if (px == kPureWhite) throw std::runtime_error("face: transparent pixel under a label");
        lo = std::min(lo, luminance(px));
        hi = std::max(hi, luminance(px));
      }
    if (l.onDisplay && hi > 90) throw std::runtime_error("face: display too bright under a white label");
    if (!l.onDisplay && lo < 170)
      throw std::runtime_error("face: silver too dark under the black label (" + std::to_string(lo) + ")");
  }
  int white = 0;
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) white += (f.pixel(x, y) | 0xff000000u) == kPureWhite;
  std::printf("face: %d pure-white (see-through) pixels\n", white);
}

struct Output {
  const char* name;
  QImage image;
  int bits;  // 8, 24, or 32 for the PNG icon
  bool keepWhite = false;
};

// name.ext at 1x, name@2x.ext at 2x: the names Qt looks for next to a picture for a 2x screen.
QString scaledName(const char* name) {
  QString n = QString::fromLatin1(name);
  if (gScale != 1) n.insert(n.lastIndexOf(QLatin1Char('.')), QStringLiteral("@%1x").arg(gScale));
  return n;
}

void generateAt(const QString& dir, int scale) {
  gScale = scale;
  QImage face = canvas(kFaceW, kFaceH);
  paintFaceBase(face, true);
  finishFace(face);
  QImage bare = canvas(kFaceW, kFaceH);
  paintFaceBase(bare, false);
  finishFace(bare);

  std::vector<Output> outs;
  outs.push_back({"face.bmp", face, 8, true});
  outs.push_back({"list.bmp", paintList(), 8});
  outs.push_back({"highlight.bmp", paintHighlight(), 24});
  outs.push_back({"playing.bmp", paintButtonState(bare, kPlayPicture, kPlay, kTransportR, glyphPause), 8});
  outs.push_back({"stopped.bmp", paintButtonState(bare, kStopPicture, kStop, kTransportR, glyphStop), 8});
  outs.push_back({"muted.bmp", paintButtonState(bare, kMutedPicture, kSpeaker, kSpeakerR, glyphSpeaker, true), 8});
  outs.push_back({"volfill.bmp", paintVolumeFill(), 24});
  outs.push_back({"knob.bmp", paintKnob(face), 8});
  outs.push_back({"schedule.bmp", paintSchedule(), 8});

  for (Output& o : outs) {
    const QString name = scaledName(o.name);
    const QString path = dir + QLatin1Char('/') + name;
    QImage stored = o.bits == 8 ? toIndexed8(o.image, o.keepWhite) : o.image.convertToFormat(QImage::Format_RGB32);
    writeFile(path, encodeBmp(stored, o.bits));
    checkWritten(path, stored, o.bits);
    if (o.keepWhite) checkFace(stored);
    std::printf("%-17s %3dx%-3d %2d-bit\n", qPrintable(name), stored.width(), stored.height(), o.bits);
  }

  const QString iconName = scaledName("MAINICON.png");
  const QString iconPath = dir + QLatin1Char('/') + iconName;
  const QImage icon = paintIcon();
  if (!icon.save(iconPath, "PNG")) throw std::runtime_error("cannot write " + iconName.toStdString());
  const QImage iconBack(iconPath);
  if (iconBack.size() != QSize(32, 32) * scale || !iconBack.hasAlphaChannel())
    throw std::runtime_error(iconName.toStdString() + " did not keep its size or its alpha channel");
  std::printf("%-17s %3dx%-3d 32-bit RGBA\n", qPrintable(iconName), 32 * scale, 32 * scale);
}

int generate(const QString& dir) {
  const QFontInfo fi(font(11));
  if (fi.family() != QString::fromLatin1(kFamily)) {
    std::fprintf(stderr, "font \"%s\" not found (got \"%s\")\n", kFamily, qPrintable(fi.family()));
    return 1;
  }
  generateAt(dir, 1);
  generateAt(dir, 2);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Preview: the expanded window composed from the written files, in the window's stacking order.

QImage load(const QString& dir, const char* name) {
  QImage i(dir + QLatin1Char('/') + QString::fromLatin1(name));
  if (i.isNull()) throw std::runtime_error(std::string("cannot read ") + name);
  return i.convertToFormat(QImage::Format_ARGB32);
}

// Every pixel of the bottom-left colour is left out, as the window does for the face.
QImage withTransparency(QImage img) {
  const QRgb key = img.pixel(0, img.height() - 1);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == key) img.setPixel(x, y, 0);
  return img;
}

void picture(QPainter& p, const QImage& img, const QRect& control) {
  p.save();
  p.setClipRect(control);
  p.drawImage(control.topLeft(), img);
  p.restore();
}

void label(QPainter& p, const QRect& r, const QString& text, int px, bool white) {
  p.save();
  p.setClipRect(r);
  QFont f(QString::fromLatin1(kFamily));
  f.setPixelSize(px);
  f.setStyleStrategy(QFont::PreferAntialias);
  p.setFont(f);
  p.setPen(white ? QColor(Qt::white) : QColor(Qt::black));
  // The labels put their first baseline 0.92 em below their top (see TLabel).
  const int lift = QFontMetrics(f).ascent() - qRound(0.92 * px);
  p.drawText(QRect(r.topLeft() - QPoint(0, lift), QSize(32767, 32767)),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextExpandTabs, text);
  p.restore();
}

int preview(const QString& dir, const QString& outPath, bool active) {
  QImage win(580, 378, QImage::Format_ARGB32);
  win.fill(kButtonFace);
  QPainter p(&win);
  picture(p, load(dir, "list.bmp"), QRect(0, 145, 289, 233));
  if (active) picture(p, load(dir, "highlight.bmp"), QRect(68, 212, 215, 13));
  picture(p, withTransparency(load(dir, "face.bmp")), QRect(0, 0, 290, 145));
  label(p, QRect(120, 52, 121, 13), active ? u8("正在播放") : u8("正在连接..."), 11, true);
  label(p, QRect(176, 116, 65, 13), active ? u8("静音") : u8("音量:50%"), 11, false);
  label(p, QRect(144, 32, 41, 13), u8("立体声"), 11, true);
  label(p, QRect(24, 68, 201, 13), active ? u8("QQ-欢乐派对") : u8("Velnor Quelfa！"), 11, true);
  label(p, QRect(32, 36, 97, 20), active ? u8("03:25") : u8("00:00"), 21, true);
  if (active) {
    picture(p, load(dir, "playing.bmp"), QRect(35, 112, 30, 30));
    picture(p, load(dir, "muted.bmp"), QRect(134, 121, 20, 20));
  } else {
    picture(p, load(dir, "stopped.bmp"), QRect(65, 112, 30, 30));
  }
  const int knobLeft = active ? 226 : 190;
  picture(p, load(dir, "volfill.bmp"), QRect(159, 131, knobLeft - 150, 4));
  picture(p, load(dir, "knob.bmp"), QRect(knobLeft, 128, 17, 9));
  picture(p, load(dir, "schedule.bmp"), QRect(290, 0, 290, 378));
  const char* stations[] = {"石家庄音乐台",   "天津音乐电台",    "QQ -- 欢乐派对",  "QQ -- 音乐休闲",  "QQ -- 秀Radio",
                            "台北之音音乐台", "CRI都市流行频率", "CRI怀旧金曲频率", "CRI乡村民谣频率", "Velnor Quelfa"};
  for (int k = 0; k < 10; ++k) label(p, QRect(80, 172 + 20 * k, 201, 13), u8(stations[k]), 11, true);
  p.end();
  if (!win.save(outPath, "PNG")) return 1;
  QString big = outPath;
  big.replace(QStringLiteral(".png"), QStringLiteral("-x3.png"));
  win.scaled(win.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(big, "PNG");
  std::printf("preview written to %s and %s\n", qPrintable(outPath), qPrintable(big));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  try {
    if (argc >= 4 && std::string(argv[1]) == "--preview") {
      bool active = false;
      for (int i = 4; i < argc; ++i) {
        active = active || std::string(argv[i]) == "active";
      }
      return preview(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), active);
    }
    if (argc == 2) return generate(QString::fromLocal8Bit(argv[1]));
    std::fprintf(stderr,
                 "usage: %s <outdir>\n"
                 "       %s --preview <assetsdir> <out.png> [active]\n",
                 argv[0], argv[0]);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "draw_assets: %s\n", e.what());
    return 1;
  }
}
