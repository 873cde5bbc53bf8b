#pragma once
#include <QString>
#include <functional>
#include <string>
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

  // Test seam: answers every popup instead of showing it, with the name of the item the user
  // picks (empty: the menu is dismissed). The picked item runs as it would from the real menu.
  using TPopupHook = std::function<std::string(const TPopupMenu& Menu, int X, int Y)>;
  static void SetPopupHook(TPopupHook Hook);
  // The menu while it is open (nullptr otherwise); lets end-to-end tooling find it.
  QMenu* OpenMenu() const { return open_; }

 private:
  std::vector<std::unique_ptr<TMenuItem>> items_;
  QMenu* open_ = nullptr;
};

}  // namespace forms
