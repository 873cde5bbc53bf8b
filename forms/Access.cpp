/*
 * Presents the forms' controls and windows to assistive technologies through Qt's accessibility
 * interfaces. A factory makes one adapter for each control or form, and the adapters keep no copy
 * of what they report: every question is answered from the control's Access record and current
 * state. Actions and values asked for from outside go back through the callbacks in that record.
 * In the other direction, a control compares its present state with the snapshot in seen_ and
 * sends the differences through Tell, to the hook first and then to Qt. AccessibleOf is the common
 * way to an adapter, and needs the factory to be installed first.
 */
#include "forms/Access.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"

namespace forms {

// Drops single marks and turns a doubled one into a real ampersand: "&Play" gives "Play", "R&&B"
// gives "R&B". A lone mark at the end vanishes.
QString WithoutAccessMarks(const QString& caption) {
  QString out;
  out.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&')) {
      out += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
      out += QLatin1Char('&');
      ++i;
    }
  }
  return out;
}

namespace {

// The hook lives inside the function so that it is constructed on first use, whatever the order of
// static initialisation. Callers get a reference, so SetAccessEventHook assigns to the same object
// that Tell calls.
std::function<void(QAccessibleEvent*)>& EventHook() {
  static std::function<void(QAccessibleEvent*)> hook;
  return hook;
}

void Tell(QAccessibleEvent* event) {
  if (EventHook()) EventHook()(event);
  QAccessible::updateAccessibility(event);
}

// An action an assistive technology asks for runs from the event loop once the request has been
// answered, as a click arrives: it may open a menu or a modal box, and the request must not wait
// for that to close.
void RunLater(TControl* c, const std::function<void()>& action) {
  // The control is the timer's context, so a pending action is dropped if the control is destroyed
  // first. The lambda holds its own copy of the action, which stays valid if Access changes
  // meanwhile.
  QTimer::singleShot(0, c, [action] { InvokeHandler(action); });
}

class TControlAccessible;
class TFormAccessible;
QAccessibleInterface* AccessibleOf(QWidget* w);

// The value and text bases are built into every control's adapter, but a listener sees them only
// when interface_cast hands them out.
class TControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface, public QAccessibleTextInterface {
 public:
  explicit TControlAccessible(TControl* c) : QAccessibleWidget(c, QAccessible::Client) {}

  // The cast holds because the constructor takes nothing but a TControl.
  TControl* Control() const { return static_cast<TControl*>(widget()); }
  const TAccess& Access() const { return Control()->Access; }
  const TLabel* Label() const { return dynamic_cast<const TLabel*>(Control()); }
  QString Caption() const { return Label() ? WithoutAccessMarks(Label()->Caption()) : QString(); }

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The cast to the exact base has to come before the conversion to void*: with several bases
    // each one sits at its own address, and the receiver casts straight back to the interface it
    // asked for.
    if (t == QAccessible::ValueInterface && Access().Value) return static_cast<QAccessibleValueInterface*>(this);
    if (t == QAccessible::TextInterface && Label()) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QAccessible::Role role() const override { return Access().Role; }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name: return Access().Name.isEmpty() ? Caption() : Access().Name;
      case QAccessible::Description: {
        if (!Access().Description.isEmpty()) return Access().Description;
        const QString hint = Control()->Hint();
        // A hint equal to the name is left out, or a screen reader would say the same words twice.
        return hint == text(QAccessible::Name) ? QString() : hint;
      }
      case QAccessible::Value: return Access().Value ? QString::number(Access().Value()) : QString();
      case QAccessible::Help: return QString();
      default: return QAccessibleWidget::text(t);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const TAccess& a = Access();
    // Hidden, or outside the window (the list and the schedule of a compact window).
    if (!Control()->Reachable()) {
      s.invisible = true;
      s.offscreen = true;
      // The base class may have set this from the focus policy, so it is cleared again for a
      // control that cannot be reached.
      s.focusable = false;
    }
    if (a.Checked) {
      s.checkable = true;
      s.checked = a.Checked();
    }
    if (a.Pressed) s.pressed = a.Pressed();
    if (a.Expanded) {
      // Asked once, so that expanded and collapsed are always opposites in one report.
      const bool expanded = a.Expanded();
      s.expandable = true;
      s.expanded = expanded;
      s.collapsed = !expanded;
    }
    if (a.Selected) {
      s.selectable = true;
      s.selected = a.Selected();
    }
    if (Label()) s.readOnly = true;
    return s;
  }

  // A container's items are its children; an item's parent is its container.
  QAccessibleInterface* parent() const override {
    // Has to agree with child() of the container, which lists the same control among its Items;
    // otherwise a listener walking up and down the tree would end in different places.
    if (TControl* box = Access().Container) return AccessibleOf(box);
    return QAccessibleWidget::parent();
  }
  int childCount() const override { return static_cast<int>(Access().Items.size()); }
  QAccessibleInterface* child(int index) const override {
    const auto& items = Access().Items;
    if (index < 0 || index >= static_cast<int>(items.size())) return nullptr;
    return AccessibleOf(items[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto& items = Access().Items;
    if (!child) return -1;
    // Compared by the object behind the interface, since Items holds controls and not their
    // adapters.
    const auto it = std::find(items.begin(), items.end(), child->object());
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
  }
  // Takes screen coordinates. The first reachable item in the order of Items wins.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (TControl* item : Access().Items)
      if (item->Reachable() && QRect(item->mapToGlobal(QPoint(0, 0)), item->size()).contains(x, y))
        return AccessibleOf(item);
    return nullptr;
  }

  // Actions: only what the listener can reach with the mouse can be pressed.
  QStringList actionNames() const override {
    QStringList names;
    const TControl* c = Control();
    if (!c->Reachable() || !c->isEnabled()) return names;
    if (Access().Press) names << pressAction();
    if (Access().ShowMenu) names << showMenuAction();
    if (c->focusPolicy() != Qt::NoFocus) names << setFocusAction();
    return names;
  }
  QString localizedActionDescription(const QString& name) const override {
    if (name == pressAction() && !Access().PressDescription.isEmpty()) return Access().PressDescription;
    return QAccessibleWidget::localizedActionDescription(name);
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    // These names are only reported to the listener; nothing is bound to the keys here.
    if (name == pressAction()) return {QStringLiteral("space")};
    if (name == showMenuAction()) return {QStringLiteral("F2")};
    return {};
  }
  void doAction(const QString& name) override {
    TControl* c = Control();
    // Asks for the list afresh, because the control may have been disabled or hidden since the
    // listener read it. This also guarantees that the callback used below is set.
    if (!actionNames().contains(name)) return;
    if (name == pressAction()) {
      RunLater(c, Access().Press);
    } else if (name == showMenuAction()) {
      RunLater(c, Access().ShowMenu);
    } else if (name == setFocusAction()) {
      c->activateWindow();
      c->setFocus(Qt::OtherFocusReason);
    }
  }

  // The value of a slider. It is set at once, as a drag sets it.
  QVariant currentValue() const override { return Access().Value ? Access().Value() : 0; }
  void setCurrentValue(const QVariant& value) override {
    const TAccess& a = Access();
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!a.SetValue || !ok || !std::isfinite(v) || !Control()->Reachable()) return;
    // The inner clamp keeps the number small enough for lround and int, the outer one applies the
    // control's range, which needs Minimum to be no greater than Maximum. With a range of 0 to
    // 100, 42.6 becomes 43, and 1e12 becomes first 1000000 and then 100.
    const int n = std::clamp(static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6))), a.Minimum, a.Maximum);
    InvokeHandler([&a, n] { a.SetValue(n); });
  }
  QVariant maximumValue() const override { return Access().Maximum; }
  QVariant minimumValue() const override { return Access().Minimum; }
  QVariant minimumStepSize() const override { return Access().Step; }

  // The text of a label, read-only, on one line.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  // A label has neither caret nor selection, so the questions answer zero and the requests do
  // nothing.
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override {
    const QString t = Caption();
    // The start is clamped first because it is the lower bound for the end. A negative end means
    // the end of the text: in "Volume", 2 and -1 give "lume", while 4 and 2 give an empty string.
    start = std::clamp(start, 0, static_cast<int>(t.size()));
    end = end < 0 ? static_cast<int>(t.size()) : std::clamp(end, start, static_cast<int>(t.size()));
    return t.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(Caption().size()); }
  QRect characterRect(int offset) const override {
    const QString t = Caption();
    if (offset < 0 || offset >= t.size()) return QRect();
    const QFontMetrics fm(Control()->font());
    // The width of the text before the character gives its left edge, measured from the control's
    // own left edge.
    const int x = fm.horizontalAdvance(t.left(offset));
    return QRect(Control()->mapToGlobal(QPoint(x, 0)),
                 QSize(fm.horizontalAdvance(t.mid(offset, 1)), Control()->height()));
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QString t = Caption();
    const int x = Control()->mapFromGlobal(point).x();
    const QFontMetrics fm(Control()->font());
    // Finds the first character whose right edge lies beyond the point. With widths 6 and 5, x = 8
    // is not below 6 but is below 11, so the answer is 1. Points left of the text or past its end
    // give -1, and the height is not considered.
    for (int i = 0; i < t.size(); ++i)
      if (x < fm.horizontalAdvance(t.left(i + 1))) return x < 0 ? -1 : i;
    return -1;
  }
  void scrollToSubstring(int, int) override {}
  // The whole caption is reported as one run without attributes.
  QString attributes(int offset, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    Q_UNUSED(offset);
    return QString();
  }
};

// The window: a window named by its title whose children are the controls of its access order.
class TFormAccessible : public QAccessibleWidget {
 public:
  explicit TFormAccessible(TForm* f) : QAccessibleWidget(f, QAccessible::Window) {}

  // Built anew at each call, so an index is good only as long as the access order and the roles
  // stay the same. Controls without a role are left out, and the indexes count only those that
  // remain.
  std::vector<TControl*> Children() const {
    const auto* form = static_cast<const TForm*>(widget());
    std::vector<TControl*> out;
    for (TControl* c : form->AccessOrder())
      if (c->Access.Role != QAccessible::NoRole) out.push_back(c);
    // The direct children stand in only when the form gives no order at all. An order whose
    // controls all lack a role yields an empty list.
    if (form->AccessOrder().empty())
      for (TControl* c : form->findChildren<TControl*>(Qt::FindDirectChildrenOnly))
        if (c->Access.Role != QAccessible::NoRole) out.push_back(c);
    return out;
  }
  int childCount() const override { return static_cast<int>(Children().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<TControl*> children = Children();
    if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
    return AccessibleOf(children[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const std::vector<TControl*> children = Children();
    if (!child) return -1;
    const auto it = std::find(children.begin(), children.end(), child->object());
    return it == children.end() ? -1 : static_cast<int>(it - children.begin());
  }
  // The topmost of the controls there, as the mouse finds it.
  QAccessibleInterface* childAt(int x, int y) const override {
    const std::vector<TControl*> children = Children();
    // Walks backwards, so of two overlapping controls the later one in the list is returned.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if ((*it)->Reachable() && QRect((*it)->mapToGlobal(QPoint(0, 0)), (*it)->size()).contains(x, y))
        return AccessibleOf(*it);
    return nullptr;
  }
};

// The interface of a form or a control. Qt may have made a plain one for the widget while it was
// still being built (an event sent from a base class's constructor while a screen reader listens);
// that one is dropped for ours.
QAccessibleInterface* AccessibleOf(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  // Which adapter is the right one depends on the widget, so pass only a TControl or a TForm: for
  // any other widget the test fails and its interface is dropped at every call.
  const bool ours = dynamic_cast<TControl*>(w) ? dynamic_cast<TControlAccessible*>(iface) != nullptr
                                               : dynamic_cast<TFormAccessible*>(iface) != nullptr;
  if (iface && !ours) {
    // Qt keeps the interface it has made for a widget, so the old one must be removed before the
    // next query will ask the factory again.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    iface = QAccessible::queryAccessibleInterface(w);
  }
  return iface;
}

// Null leaves the object to Qt's own interfaces. That also happens to a control whose base class
// is still under construction, since dynamic_cast cannot see the derived type yet.
QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (auto* c = dynamic_cast<TControl*>(object)) return new TControlAccessible(c);
  if (auto* f = dynamic_cast<TForm*>(object)) return new TFormAccessible(f);
  return nullptr;
}

}  // namespace

// Either listener is enough, so the hook receives events even when no screen reader is running.
bool AccessListened() { return QAccessible::isActive() || EventHook(); }

void SetAccessEventHook(std::function<void(QAccessibleEvent*)> hook) { EventHook() = std::move(hook); }

void RepairAccessible(QWidget* w) {
  // Without a listener there is nothing to repair, and asking would create an interface for
  // nobody.
  if (QAccessible::isActive()) AccessibleOf(w);
}

void InstallAccessibleFactory() {
  // The static's initialiser runs once, so repeated calls do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

// Sends one event for each kind of change since the last snapshot. The first call only takes the
// snapshot. Calls made while nobody listens leave it as it was, so the next call with a listener
// reports the difference from that older state.
void TControl::NotifyAccessChanges() {
  if (!AccessListened() || Access.Role == QAccessible::NoRole) return;
  QAccessibleInterface* iface = AccessibleOf(this);
  if (!iface) return;
  const QAccessible::State now = iface->state();
  const int value = Access.Value ? Access.Value() : 0;
  const QString name = iface->text(QAccessible::Name);
  if (seen_.Valid) {
    QAccessible::State changed;
    bool any = false;
    const QAccessible::State& was = seen_.State;
// The event carries which fields changed, not their new values: a box going from checked to
// unchecked also sets changed.checked to true. The fields are bit-fields, which no pointer or
// reference to member can name, hence a macro.
#define VELNOR_STATE(field)     \
  if (now.field != was.field) { \
    changed.field = true;       \
    any = true;                 \
  }
    VELNOR_STATE(checked)
    VELNOR_STATE(pressed)
    VELNOR_STATE(expanded)
    VELNOR_STATE(collapsed)
    VELNOR_STATE(selected)
    VELNOR_STATE(invisible)
    VELNOR_STATE(offscreen)
    VELNOR_STATE(focusable)
    VELNOR_STATE(disabled)
#undef VELNOR_STATE
    if (any) {
      QAccessibleStateChangeEvent event(this, changed);
      Tell(&event);
    }
    if (Access.Value && value != seen_.Value) {
      QAccessibleValueChangeEvent event(this, value);
      Tell(&event);
    }
    if (name != seen_.Name) {
      QAccessibleEvent event(this, QAccessible::NameChanged);
      Tell(&event);
    }
  }
  // Comes last because `was` refers into seen_, and the comparisons above need the old values.
  seen_ = {true, now, value, name};
}

void TControl::AnnounceCaption(const QString& old, const QString& now) {
  if (!AccessListened() || Access.Role == QAccessible::NoRole) return;
  // Described as the old text being replaced from position 0, with the marks removed so that it
  // matches what the label's text interface returns.
  QAccessibleTextUpdateEvent text(this, 0, WithoutAccessMarks(old), WithoutAccessMarks(now));
  Tell(&text);
  NotifyAccessChanges();  // the name, when it is the caption
}

}  // namespace forms
