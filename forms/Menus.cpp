#include "forms/Menus.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "forms/Application.h"

namespace forms {

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {}

TPopupMenu::~TPopupMenu() {
  // Items go first, in reverse order of creation, as the owner's teardown expects.
  while (!items_.empty()) items_.pop_back();
}

TMenuItem* TPopupMenu::AddItem(const std::string& name, const QString& caption, TNotifyEvent onClick) {
  auto item = std::make_unique<TMenuItem>(this);
  item->Name = name;
  item->Caption = caption;
  item->OnClick = std::move(onClick);
  items_.push_back(std::move(item));
  return items_.back().get();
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
  for (auto& item : items_) {
    QAction* a = menu.addAction(item->Caption);
    a->setObjectName(QString::fromStdString(item->Name));
    actions.emplace_back(a, item.get());
  }
  open_ = &menu;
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
