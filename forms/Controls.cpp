#include "forms/Controls.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/Graphics.h"

namespace forms {
namespace {

TShiftState ShiftOf(const QMouseEvent* e) {
  TShiftState s = 0;
  const Qt::KeyboardModifiers m = e->modifiers();
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  const Qt::MouseButtons b = e->buttons();
  if (b & Qt::LeftButton) s |= ssLeft;
  if (b & Qt::RightButton) s |= ssRight;
  if (b & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

QPoint g_lastPress;

TShiftState ShiftOfKey(const QKeyEvent* e) {
  TShiftState s = 0;
  const Qt::KeyboardModifiers m = e->modifiers();
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  return s;
}

bool ButtonOf(Qt::MouseButton qb, TMouseButton& out) {
  switch (qb) {
    case Qt::LeftButton: out = TMouseButton::mbLeft; return true;
    case Qt::RightButton: out = TMouseButton::mbRight; return true;
    case Qt::MiddleButton: out = TMouseButton::mbMiddle; return true;
    default: return false;
  }
}

}  // namespace

TControl::TControl(TForm* AOwner, const char* name) : QWidget(AOwner), TComponent(AOwner), form_(AOwner) {
  Name = name;
  setObjectName(QString::fromLatin1(name));
  // Moves reach the control also while no button is held, as the framework's do.
  setMouseTracking(true);
  setVisible(true);
  InstallAccessibleFactory();
}

TControl::~TControl() = default;

void TControl::SetVisible(bool v) {
  visible_ = v;
  setVisible(v);
}

void TControl::SetCursor(TCursor c) {
  cursor_ = c;
  switch (c) {
    case TCursor::crHandPoint: setCursor(Qt::PointingHandCursor); break;
    case TCursor::crSizeAll: setCursor(Qt::SizeAllCursor); break;
    case TCursor::crDrag: setCursor(Qt::DragMoveCursor); break;
    case TCursor::crDefault: unsetCursor(); break;
  }
}

void TControl::SetHint(const QString& h) {
  hint_ = h;
  setToolTip(h);
}

void TControl::SetTabStop(bool on, bool clickFocus) {
  tabStop_ = on;
  setFocusPolicy(!on ? Qt::NoFocus : clickFocus ? Qt::StrongFocus : Qt::TabFocus);
}

bool TControl::Reachable() const {
  const QWidget* p = parentWidget();
  return p && isVisible() && p->rect().contains(geometry());
}

void TControl::Click() {
  QWidget* p = parentWidget();
  if (!p) return;
  auto* top = dynamic_cast<TControl*>(p->childAt(geometry().center()));
  if (top && top->OnClick) InvokeHandler([top] { top->OnClick(top); });
}

// Space and Return press a control that has a press action, unless its own handler took them;
// any other key the control leaves goes on to its form.
void TControl::keyPressEvent(QKeyEvent* e) {
  if (form_) form_->SetKeyboardInUse(true);
  int key = e->key();
  const TShiftState shift = ShiftOfKey(e);
  if (OnKeyDown) InvokeHandler([&] { OnKeyDown(this, key, shift); });
  if (key == 0) {
    e->accept();
    return;
  }
  const bool pressKey = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
  if (pressKey && Access.Press && !(shift & (ssCtrl | ssAlt))) {
    e->accept();
    // A held key presses once.
    if (!e->isAutoRepeat()) InvokeHandler(Access.Press);
    return;
  }
  e->ignore();
}

void TControl::focusInEvent(QFocusEvent* e) {
  if (form_ && e->reason() == Qt::MouseFocusReason) form_->SetKeyboardInUse(false);
  QWidget::focusInEvent(e);
  if (form_) form_->UpdateFocusRing();
}

void TControl::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  if (form_) form_->UpdateFocusRing();
}

void TControl::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  if (form_ && hasFocus()) form_->UpdateFocusRing();
}

void TControl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (form_ && hasFocus()) form_->UpdateFocusRing();
}

// Every press is taken here even without a handler: the topmost visible control under the pointer
// owns the mouse, so a press on the bare face does nothing rather than falling through.
void TControl::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (form_) form_->SetKeyboardInUse(false);
  g_lastPress = e->globalPosition().toPoint();
  TMouseButton b;
  if (!ButtonOf(e->button(), b)) return;
  if (b == TMouseButton::mbLeft) clicked_ = true;
  const QPoint p = e->position().toPoint();
  if (OnMouseDown) InvokeHandler([&] { OnMouseDown(this, b, ShiftOf(e), p.x(), p.y()); });
}

void TControl::mouseDoubleClickEvent(QMouseEvent* e) {
  e->accept();
  if (form_) form_->SetKeyboardInUse(false);
  g_lastPress = e->globalPosition().toPoint();
  TMouseButton b;
  if (!ButtonOf(e->button(), b)) return;
  const QPoint p = e->position().toPoint();
  if (b == TMouseButton::mbLeft) {
    // The release that ends a double click is not a click.
    clicked_ = false;
    if (OnDblClick) InvokeHandler([&] { OnDblClick(this); });
  }
  if (OnMouseDown) InvokeHandler([&] { OnMouseDown(this, b, ShiftOf(e), p.x(), p.y()); });
}

void TControl::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  TMouseButton b;
  if (!ButtonOf(e->button(), b)) return;
  const QPoint p = e->position().toPoint();
  if (b == TMouseButton::mbLeft && clicked_) {
    clicked_ = false;
    if (rect().contains(p) && OnClick) InvokeHandler([&] { OnClick(this); });
  }
  if (OnMouseUp) InvokeHandler([&] { OnMouseUp(this, b, ShiftOf(e), p.x(), p.y()); });
}

void TControl::mouseMoveEvent(QMouseEvent* e) {
  e->accept();
  const QPoint p = e->position().toPoint();
  if (OnMouseMove) InvokeHandler([&] { OnMouseMove(this, ShiftOf(e), p.x(), p.y()); });
}

void TImage::LoadPicture(const QString& path) {
  const QImage img = ReadPicture(path);
  if (img.isNull()) throw EOutOfResources(("Cannot load picture " + path).toStdString());
  const QString twin = TwinPath(path);
  SetPicture(img, QFileInfo::exists(twin) ? ReadPicture(twin) : QImage());
}

void TImage::SetPicture(const QImage& image, const QImage& twice) {
  source_ = image;
  source_.setDevicePixelRatio(1);
  twice_ = twice.size() == image.size() * 2 ? twice : QImage();
  twice_.setDevicePixelRatio(2);
  Rebuild();
}

void TImage::SetTransparent(bool t) {
  if (t == transparent_) return;
  transparent_ = t;
  Rebuild();
}

// The screen copy is made at the first paint: pictures of controls that start hidden or lie outside
// the compact window cost nothing at start-up.
void TImage::Rebuild() {
  dirty_ = true;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  // The ratio can change while the program runs: the window may move to another screen.
  const bool useTwin = devicePixelRatioF() > 1.0 && !twice_.isNull();
  if (dirty_ || useTwin != pictureIsTwin_) {
    dirty_ = false;
    pictureIsTwin_ = useTwin;
    const QImage& source = useTwin ? twice_ : source_;
    if (source.isNull()) {
      picture_ = QPixmap();
    } else if (transparent_) {
      QImage img = source.convertToFormat(QImage::Format_ARGB32);
      const QRgb key = img.pixel(0, img.height() - 1);
      for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
          if (line[x] == key) line[x] = 0;
      }
      picture_ = QPixmap::fromImage(std::move(img));
    } else {
      picture_ = QPixmap::fromImage(source);
    }
    // Drawn at the picture's logical size, whichever of the two it is.
    picture_.setDevicePixelRatio(useTwin ? 2.0 : 1.0);
  }
  if (picture_.isNull()) return;
  QPainter p(this);
  p.drawPixmap(0, 0, picture_);
}

TLabel::TLabel(TForm* AOwner, const char* name) : TControl(AOwner, name) {}

void TLabel::SetCaption(const QString& c) {
  if (c == caption_) return;
  // Only what follows the characters the two texts share is drawn again: a clock that ticks repaints
  // its last digits, not the whole label over the face. Access characters and tabs move the text
  // after them, so a text with either is drawn whole.
  const auto plain = [](const QString& t) { return !t.contains(QLatin1Char('&')) && !t.contains(QLatin1Char('\t')); };
  qsizetype same = 0;
  if (plain(c) && plain(caption_)) {
    const qsizetype n = std::min(c.size(), caption_.size());
    while (same < n && c[same] == caption_[same]) ++same;
    // A surrogate pair or a combining mark is never split.
    while (same > 0 && same < c.size() && (c[same].isLowSurrogate() || c[same].isMark())) --same;
  }
  const QString old = std::exchange(caption_, c);
  AnnounceCaption(old, c);
  if (same == 0) {
    update();
    return;
  }
  // Glyphs may reach a little past their advance (italics, kerning, antialiasing): start a few
  // pixels to the left of where the first changed character begins.
  const QString kept = c.left(same);
  if (measuredWidth_ < 0 || kept != measuredText_) {
    measuredText_ = kept;
    measuredWidth_ = QFontMetrics(font()).horizontalAdvance(kept);
  }
  const int x = measuredWidth_ - 3;
  if (x <= 0) {
    update();
    return;
  }
  update(QRect(x, 0, width() - x, height()));
}

void TLabel::SetFont(const QString& family, int pixelHeight, const QColor& colour) {
  QFont f(family);
  f.setPixelSize(pixelHeight);
  // Should the family be missing, characters fall to a plain sans-serif face, never to a symbol
  // face that draws Latin letters as Greek.
  f.setStyleHint(QFont::SansSerif);
  f.setStyleStrategy(QFont::PreferAntialias);
  setFont(f);
  colour_ = colour;
  update();
}

void TLabel::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) measuredWidth_ = -1;
  TControl::changeEvent(e);
}

void TLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(colour_);
  // Put the first baseline where a Windows font of this character height puts it. The CJK fonts
  // we draw with have a much taller ascent, which would push the glyphs down and cut them off at
  // the bottom of these tightly sized labels.
  const QFontMetrics fm(font());
  const int wantedAscent = qRound(font().pixelSize() * 0.92);
  const int shift = wantedAscent - fm.ascent();
  p.drawText(QRect(0, shift, 32767, 32767), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextExpandTabs,
             caption_);
}

}  // namespace forms

namespace forms {
QPoint LastPressPosition() { return g_lastPress; }

void ReleaseCapture() {
  if (QWidget* g = QWidget::mouseGrabber()) g->releaseMouse();
}
}  // namespace forms
