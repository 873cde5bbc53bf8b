#pragma once
// What assistive technologies (a screen reader over AT-SPI) learn about the controls of a form and
// can do with them, and the keyboard's way through a form: the controls are pictures and texts
// painted on a skin, so nothing about them can be guessed from the widget and the application says
// it. A control whose role stays NoRole is decoration and is left out of the accessible tree.

#include <QAccessible>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace forms {

class TControl;

struct TAccess {
  QAccessible::Role Role = QAccessible::NoRole;
  // Empty: a label's caption (without its access-character marks).
  QString Name;
  // Empty: the hint, unless it is the name already.
  QString Description;

  // States, read when asked. A set Checked makes the control a toggle, a set Expanded makes it
  // expand and collapse something, a set Selected makes it selectable.
  std::function<bool()> Checked;
  std::function<bool()> Pressed;
  std::function<bool()> Expanded;
  std::function<bool()> Selected;

  // The press action: what a click on a button does, what a double click on a list row does. It is
  // also what Space and Return do to the control while it has the keyboard focus. Runs after the
  // assistive technology's request has been answered, as a click would come in from the event loop.
  std::function<void()> Press;
  QString PressDescription;
  // The control's menu, as the right button or the menu key open it.
  std::function<void()> ShowMenu;

  // A value the listener sets (a slider): set Value makes the control one.
  std::function<int()> Value;
  std::function<void(int)> SetValue;
  int Minimum = 0;
  int Maximum = 100;
  int Step = 1;

  // A container's items (a list's rows), in order; each item names the container as its parent.
  std::vector<TControl*> Items;
  TControl* Container = nullptr;
};

// What assistive technologies last heard of a control, so that they are told only of changes.
struct TAccessSeen {
  bool Valid = false;
  QAccessible::State State;
  int Value = 0;
  QString Name;
};

// A caption as it is read: "&" marks of access characters dropped, "&&" read as one "&".
QString WithoutAccessMarks(const QString& caption);

// True while assistive technologies listen (or a test does): only then are changes told.
bool AccessListened();
// Test seam: receives every change told to assistive technologies, whether or not the platform has
// any listening (an offscreen test platform has none). Empty: none.
void SetAccessEventHook(std::function<void(QAccessibleEvent*)> hook);

// Installs the accessible interfaces of forms and controls with Qt (once; every form and control
// does this when it is made).
void InstallAccessibleFactory();
// Replaces an interface Qt made for a form or a control before it was fully built (only while
// assistive technologies listen; a form does this for its controls once it has them all).
void RepairAccessible(QWidget* w);

}  // namespace forms
