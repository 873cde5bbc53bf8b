#pragma once
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/Component.h"

class QMenu;

namespace forms {

class TPopupMenu;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
  // "&" marks the access key, "&&" is a literal ampersand.
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& Caption);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  // Shown with a check mark while true.
  bool Checked() const { return checked_; }
  void SetChecked(bool Value);
  // Told to a screen reader (and shown as the item's tip): why a greyed item cannot be chosen.
  const QString& Hint() const { return hint_; }
  void SetHint(const QString& Value);
  TNotifyEvent OnClick;
  void Click();

  // An item with items of its own opens them as a submenu and is not chosen itself; they are owned
  // by it and kept in order.
  TMenuItem* AddItem(const std::string& name, const QString& caption, TNotifyEvent onClick);
  const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return items_; }
  // This item or one below it with the given name; nullptr when there is none.
  TMenuItem* Find(const std::string& name);

 private:
  friend class TPopupMenu;
  void Changed();

  QString caption_;
  QString hint_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  std::vector<std::unique_ptr<TMenuItem>> items_;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  // Items are owned by the menu and kept in order.
  TMenuItem* AddItem(const std::string& name, const QString& caption, TNotifyEvent onClick);
  const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return items_; }
  // An item of the menu or of one of its submenus; nullptr when there is none.
  TMenuItem* Find(const std::string& name);

  // Shows the menu at a screen point and returns when it closes; the chosen item's handler runs
  // after the menu has gone. Virtual so tests can watch it without opening a real menu.
  virtual void Popup(int X, int Y);

  // Test seam: answers every popup instead of showing it, with the name of the item the user
  // picks (empty: the menu is dismissed). The picked item runs as it would from the real menu.
  using TPopupHook = std::function<std::string(const TPopupMenu& Menu, int X, int Y)>;
  static void SetPopupHook(TPopupHook Hook);
  // The menu while it is open (nullptr otherwise); lets end-to-end tooling find it.
  QMenu* OpenMenu() const { return open_; }

  // Lets a mirror of the menu elsewhere (the tray's exported menu) follow it. The listener hears of
  // every change of an item's caption or state, of items added, and of the menu's destruction, after
  // which it must not touch the menu again.
  enum class TChange { Item, Items, Destroyed };
  using TChangeListener = std::function<void(TChange Change, TMenuItem* Item)>;
  int AddChangeListener(TChangeListener Listener);
  void RemoveChangeListener(int Id);

 private:
  friend class TMenuItem;
  void Notify(TChange Change, TMenuItem* Item);

  std::vector<std::unique_ptr<TMenuItem>> items_;
  QMenu* open_ = nullptr;
  std::map<int, TChangeListener> listeners_;
  int nextListener_ = 1;
};

}  // namespace forms
