#pragma once
// The platform over Qt on X11 (XEmbed or StatusNotifier tray, whichever Qt finds).
//
// The application window is the main form. Its states map onto Qt as
//   shown                    - visible, not minimised;
//   minimised to the taskbar - showMinimized();
//   in the tray              - minimised and hidden (no window, no taskbar entry).
// The state is kept here and applied to the form once it exists and has been shown by the
// application's Run; until then window operations only record it, so nothing appears early.
//
// Tray activations are posted to the icon record's window as its callback message, with the mouse
// message numbers the tray component expects in LParam and the record's uID in WParam:
//   Trigger (left click)         -> 513 WM_LBUTTONDOWN, 514 WM_LBUTTONUP
//   DoubleClick (left)           -> 515 WM_LBUTTONDBLCLK, 514 WM_LBUTTONUP
//   MiddleClick                  -> 519 WM_MBUTTONDOWN, 520 WM_MBUTTONUP
//   Context (right click)        -> 516 WM_RBUTTONDOWN, 517 WM_RBUTTONUP
// Qt reports a left double click as Trigger then DoubleClick, so the whole sequence is
// 513 514 515 514. Qt reports no mouse moves, right or middle double clicks over the icon.
//
// On a StatusNotifierItem host (Qt picks that path when the session bus has a watcher with a host
// registered) there are no clicks, only activations: Activate comes as Trigger, SecondaryActivate
// as MiddleClick, ContextMenu as Context, and never a DoubleClick. There a Trigger that follows
// another within the desktop's double-click interval is the second click of a double click and is
// posted as 515 514, so the whole sequence is the one above. The first click is never held back,
// just as on the XEmbed path. GNOME Shell's AppIndicator extension calls Activate only for a double
// click on the icon, so there every Activate is posted as 515 514.
//
// Most StatusNotifierItem hosts (all but Plasma) never call ContextMenu: they show the D-Bus menu
// named by the item's Menu property, or none. So there the icon's menu component is exported as a
// com.canonical.dbusmenu (DBusMenu.h) at the path Qt's item names, on the item's own bus
// connection; Qt names a path only while a Qt menu is set on the icon, so an empty one is set for
// that and never shown (on this path Qt shows no menu of its own). Hosts that show the exported
// menu do not call ContextMenu as well, so one click never opens two menus.

#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "shell/DBusMenu.h"
#include "shell/Shell.h"

class QWidget;

namespace shell {

// Whether the session bus may be asked at all: false where no thread can be had for Qt's own bus
// thread, whose start Qt would wait for for ever. The first call starts that thread.
bool SessionBusUsable();

class QtShell : public QObject, public IShell {
 public:
  // trayAvailable overrides the question "is there a notification area" (tests); by default Qt is
  // asked at every call, since a tray host may come and go while the program runs.
  // statusNotifier overrides the question "does Qt talk to a StatusNotifierItem host" (tests); by
  // default it is answered once per process, as Qt does, from the session bus.
  // activateIsDoubleClick overrides the question "does the StatusNotifierItem host call Activate
  // only for a double click" (tests); by default the host is asked at every icon added.
  explicit QtShell(std::function<bool()> trayAvailable = {}, std::function<bool()> statusNotifier = {},
                   std::function<bool()> activateIsDoubleClick = {});
  ~QtShell() override;
  QtShell(const QtShell&) = delete;
  QtShell& operator=(const QtShell&) = delete;

  // Whether a StatusNotifierItem host is registered on the session bus, by the rule Qt uses to choose
  // its tray path; asked once and remembered, since Qt does not change its choice either.
  static bool StatusNotifierHostRegistered();
  // Whether the StatusNotifierItem host activates an item only on a double click of its own, as
  // GNOME Shell's AppIndicator extension does (a single click there opens the item's menu); told by
  // the watcher belonging to the same bus connection as GNOME Shell.
  static bool HostActivatesOnDoubleClickOnly();

  // Call right after the main form has been created. Also done lazily at the first window operation
  // once forms::Application->MainForm() is set.
  void AttachMainForm(QWidget* form);

  bool Shell_NotifyIcon(std::uint32_t Message, const NOTIFYICONDATA& Data) override;
  QPoint GetCursorPos() override;
  std::int16_t GetKeyState(int VirtualKey) override;
  bool IsIconic(forms::HWND Wnd) override;
  bool ShowWindow(forms::HWND Wnd, int Cmd) override;
  bool SetForegroundWindow(forms::HWND Wnd) override;
  void ApplicationMinimize() override;
  void ApplicationRestore() override;
  // Only http and https addresses; anything else is refused without being opened.
  bool ShellExecute(forms::HWND Owner, const std::string& File) override;
  bool TrayAvailable() override;
  void SetNotifyIconMenu(forms::HWND Wnd, std::uintptr_t Id, forms::TPopupMenu* Menu) override;

  // The Qt icon that stands for the record (hWnd, uID), or nullptr. For diagnostics and tests.
  QSystemTrayIcon* TrayIconOf(forms::HWND Wnd, std::uintptr_t Id) const;
  // The D-Bus menu exported for the record, or nullptr (no menu, or not a StatusNotifierItem host).
  DBusMenuExporter* ExportedMenuOf(forms::HWND Wnd, std::uintptr_t Id) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    std::unique_ptr<QSystemTrayIcon> icon;
    NOTIFYICONDATA data;
    bool pairsActivations = false;         // on a StatusNotifierItem host: double clicks are ours to find
    bool activateIsDoubleClick = false;    // ... unless the host sends Activate for double clicks only
    QElapsedTimer firstClick;              // running while a lone Trigger may still become a double click
    std::unique_ptr<QMenu> namesMenuPath;  // only makes Qt's item name a menu path
    std::unique_ptr<DBusMenuExporter> menu;
  };
  using Key = std::pair<forms::HWND, std::uintptr_t>;

  void Apply(Entry& e, const NOTIFYICONDATA& d, bool adding);
  void Activated(const Key& key, QSystemTrayIcon::ActivationReason reason);
  void ExportMenu(Entry& e, forms::TPopupMenu* menu);
  static void PublishMenu(Entry& e);
  static bool SecondClickOfAPair(Entry& e);
  // The main form once the application has shown it; nullptr while only state is recorded.
  QWidget* Live();
  QWidget* AnyForm(forms::HWND Wnd);
  void InstallAppHandler();
  void ApplyRecordedStateOnFirstShow();
  void Settle();

  std::function<bool()> trayAvailable_;
  std::function<bool()> statusNotifier_;
  std::function<bool()> activateIsDoubleClick_;
  std::map<Key, Entry> icons_;
  std::map<Key, forms::TPopupMenu*> menus_;
  QPointer<QWidget> main_;
  bool shownOnce_ = false;
  bool minimised_ = false;
  bool hidden_ = false;
  int busy_ = 0;  // >0 while we change the form ourselves: its state-change events are ours
  // State changes reported by the platform are judged only once they stop coming: the window
  // system also echoes our own changes, late, and a stale echo must not pass for the user's act.
  QTimer settle_;
  bool handlerInstalled_ = false;
  std::function<void(forms::TMessage&)> previousHandler_;
};

}  // namespace shell
