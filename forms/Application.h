#pragma once
#include <QRect>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "forms/Component.h"
#include "forms/Graphics.h"
#include "forms/Messages.h"

namespace forms {

class TForm;

// A hook on the application window; equality is by Receiver and Id, as unhooking removes the first
// entry installed with the same method and receiver.
struct TWindowHook {
  const void* Receiver = nullptr;
  int Id = 0;
  std::function<bool(TMessage&)> Method;
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  void Initialize();
  const QString& Title() const { return title_; }
  void SetTitle(const QString& t);

  // Builds the form (its constructor creates every control and component and applies their stored
  // settings), runs its OnCreate, and only then makes it the main form. Errors while building
  // propagate to the caller; an error escaping OnCreate is reported in the error box.
  template <class T, class... Args>
  void CreateForm(T*& Reference, Args&&... args) {
    auto form = std::make_unique<T>(this, std::forward<Args>(args)...);
    Reference = form.get();
    AdoptForm(std::move(form));
  }

  // Shows the main form (centred) and runs the event loop until Terminate. Returns 0.
  int Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  TForm* MainForm() const { return mainForm_; }
  // Destroys the forms the application owns, as the end of the program does.
  void DestroyForms();

  // A modal box owned by the application; the other windows are disabled until it is dismissed.
  int MessageBox(const QString& Text, const QString& Caption, unsigned Flags);
  // The application's error box for an error that escaped a handler. Never more than one at a time:
  // while one is open, further errors (a failure repeating on every tick) are not stacked on it.
  void HandleException(const std::exception& E);
  void HandleUnknownException();
  // The error box for a handler that runs again and again by itself (a timer's tick): a failure that
  // repeats opens its box once; it opens again only when the message changed or the handler of that
  // source ran through without an error in between (RepeatingHandlerSucceeded).
  void HandleRepeatingException(const void* Source, const std::exception& E);
  void RepeatingHandlerSucceeded(const void* Source);

  TIcon* Icon() { return &icon_; }

  // The application window: its messages pass through the installed hooks, in order, and then to
  // the default handling unless a hook returned true.
  HWND Handle() const { return handle_; }
  void HookMainWindow(const TWindowHook& Hook);
  void UnhookMainWindow(const TWindowHook& Hook);
  std::function<void(TMessage&)> DefaultAppHandler;

  // Test seam: answers boxes instead of showing them (returns the button "pressed").
  using TMessageBoxHook = std::function<int(const QString& Text, const QString& Caption, unsigned Flags)>;
  void SetMessageBoxHook(TMessageBoxHook hook) { boxHook_ = std::move(hook); }

 private:
  void AdoptForm(std::unique_ptr<TForm> form);
  void AppWndProc(TMessage& m);
  void ShowBox(const QString& Text, const QString& Caption, unsigned Flags);

  QString title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool errorBoxOpen_ = false;
  // Per repeating source, the message its last box showed; absent once it recovered.
  std::map<const void*, QString> reportedFailures_;
  TIcon icon_;
  HWND handle_ = 0;
  std::vector<TWindowHook> hooks_;
  TMessageBoxHook boxHook_;
};

extern TApplication* Application;

// The message of an error as the error box shows it: a full stop is added when the last character
// sorts after ".".
QString ErrorBoxText(const QString& message);

// Runs a handler at an event boundary: an error that escapes it goes to the application's error box
// and the program goes on.
void InvokeHandler(const std::function<void()>& handler);
// The same for a handler that repeats by itself, such as a tick: a failure that repeats unchanged is
// reported once, so dismissing its box does not bring the same box back a moment later.
void InvokeRepeatingHandler(const void* source, const std::function<void()>& handler);

// The primary screen, in the virtual desktop's coordinates: with several monitors it need not start
// at 0,0 (and may start left of or above it).
class TScreen {
 public:
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  TForm* ActiveForm() const;

  // Tests stand in a primary screen of their own; an empty rectangle goes back to the real one.
  void OverrideGeometry(const QRect& g) { override_ = g; }

 private:
  QRect Geometry() const;
  QRect override_;
};

extern TScreen* Screen;

}  // namespace forms
