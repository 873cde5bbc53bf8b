#include "forms/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "forms/Form.h"
#include "forms/Memory.h"

namespace forms {

TApplication* Application = nullptr;
static TScreen g_screen;
TScreen* Screen = &g_screen;

TApplication::TApplication() : TComponent(nullptr) {
  Application = this;
  handle_ = AllocateHWnd([this](TMessage& m) { AppWndProc(m); });
}

TApplication::~TApplication() {
  DestroyForms();
  DeallocateHWnd(handle_);
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  // Closing the last visible window must not end the program: the player lives on in the tray.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setQuitOnLastWindowClosed(false);
}

void TApplication::SetTitle(const QString& t) {
  title_ = t;
  QCoreApplication::setApplicationName(t);
  if (mainForm_) mainForm_->setWindowTitle(t);
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  TForm* f = form.get();
  forms_.push_back(std::move(form));
  f->DoCreate();
  if (!mainForm_) {
    mainForm_ = f;
    f->setWindowTitle(title_);
    if (!icon_.Empty()) f->setWindowIcon(icon_.Icon());
  }
}

int TApplication::Run() {
  if (terminated_ || !mainForm_) return 0;  // closed before the loop started: nothing to show
  mainForm_->CentreOnScreen();
  mainForm_->show();
  QCoreApplication::exec();
  return 0;
}

void TApplication::Terminate() {
  terminated_ = true;
  // Queued, so messages already waiting are still handled before the loop ends.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TApplication::DestroyForms() {
  while (!forms_.empty()) {
    if (forms_.back().get() == mainForm_) mainForm_ = nullptr;
    forms_.pop_back();
  }
}

int TApplication::MessageBox(const QString& Text, const QString& Caption, unsigned Flags) {
  if (boxHook_) return boxHook_(Text, Caption, Flags);
  ShowBox(Text, Caption, Flags);
  // The box's texts and widgets took memory that the window never needs again.
  GiveBackMemory();
  return IDOK;
}

void TApplication::ShowBox(const QString& Text, const QString& Caption, unsigned Flags) {
  QMessageBox box;
  box.setWindowTitle(Caption);
  // The texts separate paragraphs with carriage returns alone; Qt only breaks lines at line feeds.
  QString shown = Text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  box.setText(shown);
  box.setTextFormat(Qt::PlainText);
  switch (Flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    case 0x30: box.setIcon(QMessageBox::Warning); break;
    case 0x20: box.setIcon(QMessageBox::Question); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  if (!icon_.Empty()) box.setWindowIcon(icon_.Icon());
  box.exec();
}

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void TApplication::HandleException(const std::exception& E) {
  if (errorBoxOpen_) return;
  errorBoxOpen_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{errorBoxOpen_};
  MessageBox(ErrorBoxText(QString::fromUtf8(E.what())), title_, MB_OK | MB_ICONERROR);
}

void TApplication::HandleUnknownException() {
  const std::runtime_error e("Unknown error");
  HandleException(e);
}

void TApplication::HandleRepeatingException(const void* Source, const std::exception& E) {
  const QString message = QString::fromUtf8(E.what());
  const auto it = reportedFailures_.find(Source);
  if (it != reportedFailures_.end() && it->second == message) return;
  // Only a box that really opens counts as reported: a failure that meets another open box is
  // reported at its next repetition instead of never.
  if (errorBoxOpen_) return;
  reportedFailures_[Source] = message;
  HandleException(E);
}

void TApplication::RepeatingHandlerSucceeded(const void* Source) { reportedFailures_.erase(Source); }

void TApplication::HookMainWindow(const TWindowHook& Hook) { hooks_.push_back(Hook); }

void TApplication::UnhookMainWindow(const TWindowHook& Hook) {
  auto it = std::find_if(hooks_.begin(), hooks_.end(),
                         [&](const TWindowHook& h) { return h.Receiver == Hook.Receiver && h.Id == Hook.Id; });
  if (it != hooks_.end()) hooks_.erase(it);
}

void TApplication::AppWndProc(TMessage& m) {
  // A copy: a hook may unhook itself (or another) while it runs.
  const std::vector<TWindowHook> hooks = hooks_;
  for (const TWindowHook& h : hooks) {
    const bool stillInstalled = std::any_of(
        hooks_.begin(), hooks_.end(), [&](const TWindowHook& x) { return x.Receiver == h.Receiver && x.Id == h.Id; });
    if (stillInstalled && h.Method && h.Method(m)) return;
  }
  if (DefaultAppHandler) DefaultAppHandler(m);
}

void InvokeHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    if (Application) Application->HandleException(e);
  } catch (...) {
    if (Application) Application->HandleUnknownException();
  }
}

void InvokeRepeatingHandler(const void* source, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    if (Application) Application->HandleRepeatingException(source, e);
    return;
  } catch (...) {
    if (Application) Application->HandleRepeatingException(source, std::runtime_error("Unknown error"));
    return;
  }
  if (Application) Application->RepeatingHandlerSucceeded(source);
}

QRect TScreen::Geometry() const {
  if (!override_.isEmpty()) return override_;
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry() : QRect();
}

int TScreen::Left() const { return Geometry().x(); }
int TScreen::Top() const { return Geometry().y(); }
int TScreen::Width() const { return Geometry().width(); }
int TScreen::Height() const { return Geometry().height(); }

TForm* TScreen::ActiveForm() const {
  QWidget* w = QApplication::activeWindow();
  if (auto* f = dynamic_cast<TForm*>(w)) return f;
  // The framework's notion: the form that was last active, which for a one-window program is the
  // main form while it is visible.
  if (Application && Application->MainForm() && Application->MainForm()->isVisible()) return Application->MainForm();
  return nullptr;
}

}  // namespace forms
