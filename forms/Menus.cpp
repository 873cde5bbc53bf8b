/*
 * Keeps a tree of menu items and builds a fresh QMenu from it for each real showing, so no Qt
 * object outlives one. Changes to top-level items and additions there are passed to registered
 * listeners, which lets a copy held elsewhere stay in step. Popup either asks the installed hook
 * for an item's name or runs the real menu; on both paths a valid choice ends in the item's Click,
 * called through InvokeHandler.
 */
#include "forms/Menus.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "forms/Application.h"

namespace forms {

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

void TMenuItem::SetCaption(const QString& Caption) {
  // An unchanged value stops here, as in the other setters, so listeners hear only of real
  // changes.
  if (Caption == caption_) return;
  caption_ = Caption;
  Changed();
}

void TMenuItem::SetEnabled(bool Value) {
  if (Value == enabled_) return;
  enabled_ = Value;
  Changed();
}

void TMenuItem::SetVisible(bool Value) {
  if (Value == visible_) return;
  visible_ = Value;
  Changed();
}

void TMenuItem::SetChecked(bool Value) {
  if (Value == checked_) return;
  checked_ = Value;
  Changed();
}

void TMenuItem::SetHint(const QString& Value) {
  if (Value == hint_) return;
  hint_ = Value;
  Changed();
}

TMenuItem* TMenuItem::AddItem(const std::string& name, const QString& caption, TNotifyEvent onClick) {
  auto item = std::make_unique<TMenuItem>(this);
  item->Name = name;
  // The field is set directly, so adding a submenu item sends listeners no notice.
  item->caption_ = caption;
  item->OnClick = std::move(onClick);
  items_.push_back(std::move(item));
  return items_.back().get();
}

TMenuItem* TMenuItem::Find(const std::string& name) {
  // Depth first, parent before children: if a name occurs twice, the first match in this order
  // wins.
  if (Name == name) return this;
  for (auto& item : items_)
    if (TMenuItem* found = item->Find(name)) return found;
  return nullptr;
}

void TMenuItem::Changed() {
  // Only the menu's own items are mirrored elsewhere; a submenu's are read when it opens.
  if (auto* menu = dynamic_cast<TPopupMenu*>(Owner())) menu->Notify(TPopupMenu::TChange::Item, this);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {}

TPopupMenu::~TPopupMenu() {
  // Listeners hear this while the items still exist; clearing the list next keeps the items'
  // teardown from reaching them.
  Notify(TChange::Destroyed, nullptr);
  listeners_.clear();
  // Items go first, in reverse order of creation, as the owner's teardown expects.
  while (!items_.empty()) items_.pop_back();
}

TMenuItem* TPopupMenu::AddItem(const std::string& name, const QString& caption, TNotifyEvent onClick) {
  auto item = std::make_unique<TMenuItem>(this);
  item->Name = name;
  item->caption_ = caption;
  item->OnClick = std::move(onClick);
  items_.push_back(std::move(item));
  // Sent once the item is filled in and stored, so a listener that reads Items() finds it there.
  Notify(TChange::Items, items_.back().get());
  return items_.back().get();
}

TMenuItem* TPopupMenu::Find(const std::string& name) {
  for (auto& item : items_)
    if (TMenuItem* found = item->Find(name)) return found;
  return nullptr;
}

int TPopupMenu::AddChangeListener(TChangeListener Listener) {
  const int id = nextListener_++;
  listeners_.emplace(id, std::move(Listener));
  return id;
}

void TPopupMenu::RemoveChangeListener(int Id) { listeners_.erase(Id); }

void TPopupMenu::Notify(TChange Change, TMenuItem* Item) {
  // A listener may remove itself while it is told.
  const auto copy = listeners_;
  // The count check skips a listener that an earlier one removed in this same round; one added
  // meanwhile is not in the copy and waits for the next notice.
  for (const auto& [id, listener] : copy)
    if (listeners_.count(id)) listener(Change, Item);
}

namespace {
TPopupMenu::TPopupHook& PopupHook() {
  static TPopupMenu::TPopupHook hook;
  return hook;
}

void AddActions(QMenu& menu, const std::vector<std::unique_ptr<TMenuItem>>& items,
                std::vector<std::pair<QAction*, TMenuItem*>>& actions) {
  for (const auto& item : items) {
    QAction* a = nullptr;
    if (!item->Items().empty()) {
      QMenu* sub = menu.addMenu(item->Caption());
      sub->setObjectName(QString::fromStdString(item->Name));
      AddActions(*sub, item->Items(), actions);
      a = sub->menuAction();
    } else {
      a = menu.addAction(item->Caption());
      // Only leaves are recorded, from all levels into one flat list, so a submenu's own action
      // can never match the choice.
      actions.emplace_back(a, item.get());
    }
    a->setObjectName(QString::fromStdString(item->Name));
    a->setEnabled(item->Enabled());
    a->setVisible(item->Visible());
    if (item->Checked()) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    if (!item->Hint().isEmpty()) {
      // A screen reader reads a menu item's description from its status tip.
      a->setStatusTip(item->Hint());
      a->setToolTip(item->Hint());
    }
  }
}
}  // namespace

void TPopupMenu::SetPopupHook(TPopupHook Hook) { PopupHook() = std::move(Hook); }

void TPopupMenu::Popup(int X, int Y) {
  if (PopupHook()) {
    const std::string chosen = PopupHook()(*this, X, Y);
    // Only what the listener could pick in the real menu: a shown, enabled item without a submenu.
    if (TMenuItem* picked = chosen.empty() ? nullptr : Find(chosen))
      if (picked->Enabled() && picked->Visible() && picked->Items().empty())
        InvokeHandler([picked] { picked->Click(); });
    return;
  }
  QMenu menu;
  menu.setObjectName(QString::fromStdString(Name));
  menu.setToolTipsVisible(true);
  std::vector<std::pair<QAction*, TMenuItem*>> actions;
  AddActions(menu, items_, actions);
  open_ = &menu;
  // Blocks in a nested event loop until the menu closes; a dismissal gives null, which matches no
  // recorded action, so no handler runs.
  QAction* chosen = menu.exec(QPoint(X, Y));
  open_ = nullptr;
  for (auto& [action, item] : actions) {
    if (action == chosen) {
      InvokeHandler([item] { item->Click(); });
      break;
    }
  }
}

}  // namespace forms
