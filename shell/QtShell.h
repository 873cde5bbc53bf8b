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

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "shell/Shell.h"

class QWidget;

namespace shell {

class QtShell : public QObject, public IShell {
 public:
  // trayAvailable overrides the question "is there a notification area" (tests); by default Qt is
  // asked at every call, since a tray host may come and go while the program runs.
  explicit QtShell(std::function<bool()> trayAvailable = {});
  ~QtShell() override;
  QtShell(const QtShell&) = delete;
  QtShell& operator=(const QtShell&) = delete;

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

  // The Qt icon that stands for the record (hWnd, uID), or nullptr. For diagnostics and tests.
  QSystemTrayIcon* TrayIconOf(forms::HWND Wnd, std::uintptr_t Id) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    std::unique_ptr<QSystemTrayIcon> icon;
    NOTIFYICONDATA data;
  };
  using Key = std::pair<forms::HWND, std::uintptr_t>;

  void Apply(Entry& e, const NOTIFYICONDATA& d, bool adding);
  void Activated(const Key& key, QSystemTrayIcon::ActivationReason reason);
  // The main form once the application has shown it; nullptr while only state is recorded.
  QWidget* Live();
  QWidget* AnyForm(forms::HWND Wnd);
  void InstallAppHandler();
  void ApplyRecordedStateOnFirstShow();
  void Settle();

  std::function<bool()> trayAvailable_;
  std::map<Key, Entry> icons_;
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
