#include "app/Velnor.h"

#include <malloc.h>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QMessageBox>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <memory>

#include "app/Instance.h"
#include "app/OpenRequest.h"
#include "app/Platform.h"
#include "app/Signals.h"
#include "assets/Assets.h"
#include "forms/Application.h"
#include "forms/Memory.h"
#include "player/PlayerRecording.h"
#include "shell/QtShell.h"
#include "shell/Shell.h"

namespace app {

namespace {

// The face's font is compiled in (assets/font), so the program draws the same on a desktop that has
// no CJK font at all; boxes and menus use it too. Without it Qt falls back to whatever is installed.
// Called before anything else of ours takes a descriptor: Qt reads the system's font configuration
// lazily, at the first text it lays out, and by then the engine, the probe and the sound output may
// hold every descriptor the process is allowed; fontconfig then loads no fonts at all, or a few,
// and the face's text comes out as empty boxes or in a symbol face. Reading it here, while the
// descriptor table is nearly empty, leaves nothing to chance later: the embedded font itself is
// read from memory.
void UseEmbeddedFont() {
  (void)QFontDatabase::families();
  if (QFontDatabase::addApplicationFont(QString::fromUtf8(assets::kFont)) < 0) {
    std::fputs("Velnor: the embedded font could not be loaded; using the system's fonts.\n", stderr);
    return;
  }
  // Boxes, hints and menus write in the face's typeface too: the desktop's default sans-serif has
  // no Chinese, and its fallback would map a second, large CJK font for the connection box alone.
  QFont font = QApplication::font();
  font.setFamilies({QString::fromUtf8(assets::kFontFamily)});
  QApplication::setFont(font);
}

}  // namespace

int RunVelnor(int argc, char** argv, const TVelnorOptions& options) {
  // One malloc arena for all threads: each connection attempt runs on a short-lived thread of its
  // own, and an arena per thread would keep its pages after the thread is gone.
  mallopt(M_ARENA_MAX, 1);
  std::unique_ptr<QApplication> ownApp;
  if (!QApplication::instance()) ownApp = MakeApplication(argc, argv);
  UseEmbeddedFont();
  // Qt's widgets reach the session bus (for accessibility, at the first text they show) through a
  // thread of Qt's own and wait for ever for that thread to start. Where the system grants no thread,
  // no window can work: say so and end instead of hanging.
  if (!shell::SessionBusUsable()) {
    std::fputs("Velnor: the system grants no further thread; the window cannot be opened.\n", stderr);
    return 1;
  }
  // Stream texts and numbers are parsed with the C locale; Qt has just set the user's.
  std::setlocale(LC_NUMERIC, "C");

  // The arguments as given, less the options Qt took for itself when it made the application here.
  QStringList arguments;
  for (int i = 1; i < argc && argv; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]));
  const QString request = OpenArgument(arguments);
  std::unique_ptr<TInstanceServer> instance;
  if (options.SingleInstance) {
    instance = TInstanceServer::Claim();
    if (!instance && !request.isEmpty() && HandToRunningPlayer(OpenRequestUri(request, QDir::currentPath()))) return 0;
    // A start without a stream (the menu entry clicked again) means "show me the player": a second
    // player would play over the first and, hidden in the tray, could not be told apart from it.
    if (!instance && request.isEmpty() && RaiseRunningPlayer()) return 0;
  }
  TForm1Options formOptions = options.Form;
  // The player it drives is made with the window, after the menu and the bus object are given this.
  // Declared before the application, so that it outlives the window that refers to it.
  player::TPlayerRecording recording;
  if (!formOptions.Recording) formOptions.Recording = &recording;
  QStringList notices;
  if (!request.isEmpty()) {
    TOpenResult opened = ResolveOpenRequest(request);
    if (opened.target)
      formOptions.StartStream = std::move(opened.target);
    else
      notices.push_back(opened.error);
  }

  forms::TApplication application;
  // From here on a logout's SIGTERM (or Ctrl+C) ends the program as its close button does, also
  // while the start-up probe runs or a box is open.
  TEndOnSignals endOnSignals([&application] { application.Terminate(); });
  application.Initialize();
  application.SetTitle(QStringLiteral("Velnor"));
  application.Icon()->LoadFromResource(QString::fromUtf8(assets::kMainIcon));
  QApplication::setWindowIcon(application.Icon()->Icon());
  if (options.MessageBoxHook) application.SetMessageBoxHook(options.MessageBoxHook);

  std::unique_ptr<shell::QtShell> qtShell;
  if (!options.Form.Shell) {
    qtShell = std::make_unique<shell::QtShell>();
    shell::SetCurrent(qtShell.get());
  }

  TForm1* Form1 = nullptr;
  try {
    application.CreateForm(Form1, formOptions);
  } catch (const std::exception& e) {
    // The window could not be built: report it the way the runtime reports a fatal error.
    const QString text = forms::ErrorBoxText(QString::fromUtf8(e.what()));
    if (options.MessageBoxHook)
      options.MessageBoxHook(text, QStringLiteral("Error"), forms::MB_OK | forms::MB_ICONERROR);
    else
      QMessageBox::critical(nullptr, QStringLiteral("Error"), text);
    application.DestroyForms();
    if (qtShell) shell::SetCurrent(nullptr);
    return 1;
  }
  if (qtShell) qtShell->AttachMainForm(Form1);
  if (formOptions.Recording == &recording)
    recording.attach(
        Form1->WindowsMediaPlayer1, [Form1] { return Form1->OnAir().toStdU16String(); },
        [Form1] { return Form1->RecordingFolder().toStdString(); });
  if (options.OnFormCreated) options.OnFormCreated(*Form1);
  if (instance) instance->Attach(Form1);
  // Said once the window is up, so the listener sees what they are told about.
  const QStringList stationNotices = Form1->TakeNotices();
  if (!notices.isEmpty() || !stationNotices.isEmpty())
    QTimer::singleShot(0, [&application, notices, stationNotices] {
      for (const QString& text : stationNotices)
        application.MessageBox(text, QString::fromUtf8(kStationsCaption), forms::MB_OK | forms::MB_ICONINFORMATION);
      for (const QString& text : notices)
        application.MessageBox(text, QString::fromUtf8(kOpenFailedCaption), forms::MB_OK | forms::MB_ICONINFORMATION);
    });

  // Start-up read much of the fonts and built much that is freed by now: once the window has been
  // drawn, give that back.
  QTimer::singleShot(3000, [] { forms::GiveBackMemory(); });
  application.Run();

  instance.reset();
  // The player goes with the window.
  recording.attach(nullptr, nullptr);
  application.DestroyForms();
  if (qtShell) shell::SetCurrent(nullptr);
  return 0;
}

}  // namespace app
