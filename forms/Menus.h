#pragma once
#include <QString>
#include <memory>
#include <vector>

#include "forms/Component.h"

class QMenu;

namespace forms {

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
  QString Caption;  // "&" marks the access key
  TNotifyEvent OnClick;
  void Click();
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  // Items are owned by the menu and kept in order.
  TMenuItem* AddItem(const std::string& name, const QString& caption, TNotifyEvent onClick);
  const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return items_; }

  // Shows the menu at a screen point and returns when it closes; the chosen item's handler runs
  // after the menu has gone. Virtual so tests can watch it without opening a real menu.
  virtual void Popup(int X, int Y);
  // The menu while it is open (nullptr otherwise); lets end-to-end tooling find it.
  QMenu* OpenMenu() const { return open_; }

 private:
  std::vector<std::unique_ptr<TMenuItem>> items_;
  QMenu* open_ = nullptr;
};

}  // namespace forms
