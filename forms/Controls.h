#pragma once
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "forms/Access.h"
#include "forms/Component.h"

namespace forms {

class TForm;

enum class TCursor { crDefault, crHandPoint, crSizeAll, crDrag };

// A control is a child widget of its form. Qt gives stacking by creation order, hit-testing of the
// topmost visible child, tooltips and cursors; this class adds the framework's mouse-event rules:
// OnClick on a left release over the control that took the press, OnDblClick on the second press
// (and no OnClick on the release that follows), MouseDown/Move/Up with control-local positions.
class TControl : public QWidget, public TComponent {
 public:
  TControl(TForm* AOwner, const char* name);
  ~TControl() override;

  int Left() const { return x(); }
  int Top() const { return y(); }
  int Width() const { return width(); }
  int Height() const { return height(); }
  void SetLeft(int v) { move(v, y()); }
  void SetTop(int v) { move(x(), v); }
  void SetWidth(int v) { resize(v < 0 ? 0 : v, height()); }
  void SetHeight(int v) { resize(width(), v < 0 ? 0 : v); }
  void SetBounds(int l, int t, int w, int h) { setGeometry(l, t, w, h); }
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void SetCursor(TCursor c);
  TCursor Cursor() const { return cursor_; }
  void SetHint(const QString& h);
  QString Hint() const { return hint_; }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  // A key pressed while the control has the focus; setting Key to 0 marks it handled. Keys left
  // unhandled go to the form (after Space and Return have pressed a control with a press action).
  TKeyEvent OnKeyDown;

  // What assistive technologies learn about the control and can do with it.
  TAccess Access;
  // Tells them what changed in the states, value and name since they last heard.
  void NotifyAccessChanges();

  // A tab stop is reached with Tab and Shift+Tab, in the form's access order. With clickFocus a
  // press of the mouse also gives it the focus (the focus ring stays hidden until a key is used),
  // so that keys pressed after a click on it reach it.
  void SetTabStop(bool on, bool clickFocus = false);
  bool TabStop() const { return tabStop_; }
  // Shown and lying wholly inside its window: what the mouse and the keyboard can reach.
  bool Reachable() const;
  // What a left click at the control's centre does: the topmost visible control there runs its
  // OnClick (an indicator lying over a button swallows the click, as it swallows the mouse's).
  void Click();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  // For a control whose name is its caption: the caption changed from `old` to `now`.
  void AnnounceCaption(const QString& old, const QString& now);

 private:
  TForm* form_ = nullptr;
  bool visible_ = true;
  bool clicked_ = false;  // a single left press is pending its release
  TCursor cursor_ = TCursor::crDefault;
  QString hint_;
  bool tabStop_ = false;
  TAccessSeen seen_;  // what assistive technologies last heard
};

// Shows its picture at the top-left at the picture's own size, clipped; without a picture it draws
// nothing and is just a hot zone. On a screen with a device-pixel ratio above 1 it shows the
// picture's twin drawn at twice the resolution, when there is one, in the same logical place and size.
class TImage : public TControl {
 public:
  TImage(TForm* AOwner, const char* name) : TControl(AOwner, name) {}
  // Loads the picture and, when it exists, its twin under the @2x name (see TwinPath).
  void LoadPicture(const QString& path);
  // A picture and, optionally, its twin of exactly twice its size.
  void SetPicture(const QImage& image, const QImage& twice = QImage());
  bool HasTwin() const { return !twice_.isNull(); }
  bool HasPicture() const { return !source_.isNull(); }
  // Transparent: every pixel of the picture's bottom-left colour is left undrawn.
  void SetTransparent(bool t);
  bool Transparent() const { return transparent_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void Rebuild();
  QImage source_;
  QImage twice_;
  QPixmap picture_;
  bool dirty_ = false;
  bool pictureIsTwin_ = false;
  bool transparent_ = false;
};

// Draws its caption from the top-left in its own font, transparent, unwrapped, tabs expanded, with
// "&" marking an underlined access character ("&&" draws one "&"), clipped to its rectangle.
class TLabel : public TControl {
 public:
  TLabel(TForm* AOwner, const char* name);
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& c);
  void SetFont(const QString& family, int pixelHeight, const QColor& colour);
  QColor FontColor() const { return colour_; }
  QFont LabelFont() const { return font(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  QString caption_;
  QColor colour_ = Qt::black;
  // The width of the unchanged part of the last caption change, in the current font: a clock's
  // leading digits stay the same for many ticks, and shaping them again each second is most of
  // what a tick costs.
  QString measuredText_;
  int measuredWidth_ = -1;
};

}  // namespace forms

namespace forms {
// Ends any mouse grab held by the UI thread, so a press no longer belongs to the control it began on.
void ReleaseCapture();
// Where, on the screen, the last press on any control happened.
QPoint LastPressPosition();
}  // namespace forms
