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

void TMenuItem::Changed() {
  if (auto* menu = dynamic_cast<TPopupMenu*>(Owner())) menu->Notify(TPopupMenu::TChange::Item, this);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {}

TPopupMenu::~TPopupMenu() {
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
  Notify(TChange::Items, items_.back().get());
  return items_.back().get();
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
  for (const auto& [id, listener] : copy)
    if (listeners_.count(id)) listener(Change, Item);
}

namespace {
TPopupMenu::TPopupHook& PopupHook() {
  static TPopupMenu::TPopupHook hook;
  return hook;
}
}  // namespace

void TPopupMenu::SetPopupHook(TPopupHook Hook) { PopupHook() = std::move(Hook); }

void TPopupMenu::Popup(int X, int Y) {
  if (PopupHook()) {
    const std::string chosen = PopupHook()(*this, X, Y);
    for (auto& item : items_)
      if (!chosen.empty() && item->Name == chosen) {
        TMenuItem* picked = item.get();
        InvokeHandler([picked] { picked->Click(); });
        break;
      }
    return;
  }
  QMenu menu;
  menu.setObjectName(QString::fromStdString(Name));
  std::vector<std::pair<QAction*, TMenuItem*>> actions;
  // An entry can be chosen without the menu's own mouse or keys: an assistive technology's Press
  // triggers its action while the menu stays open. That choice closes the menu and counts as the
  // one made, as a click on the entry would.
  QAction* triggered = nullptr;
  for (auto& item : items_) {
    QAction* a = menu.addAction(item->Caption());
    a->setObjectName(QString::fromStdString(item->Name));
    a->setEnabled(item->Enabled());
    a->setVisible(item->Visible());
    QObject::connect(a, &QAction::triggered, &menu, [&menu, &triggered, a] {
      if (!triggered) triggered = a;
      menu.close();
    });
    actions.emplace_back(a, item.get());
  }
  open_ = &menu;
  QAction* chosen = menu.exec(QPoint(X, Y));
  open_ = nullptr;
  if (!chosen) chosen = triggered;
  for (auto& [action, item] : actions) {
    if (action == chosen) {
      InvokeHandler([item] { item->Click(); });
      break;
    }
  }
}

}  // namespace forms
