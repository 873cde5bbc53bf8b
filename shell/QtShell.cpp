#include "shell/QtShell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QStyleHints>
#include <QUrl>
#include <QWidget>
#include <cstring>
#include <system_error>
#include <thread>

#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/Messages.h"
#include "text/Encoding.h"

namespace shell {
namespace {

class Busy {
 public:
  explicit Busy(int& n) : n_(n) { ++n_; }
  ~Busy() { --n_; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  int& n_;
};

// An icon record without a picture still takes its place in the tray, as an empty slot.
QIcon PictureOf(forms::HICON h) {
  QIcon icon = forms::TIcon::FromHandle(h);
  if (!icon.isNull()) return icon;
  QPixmap blank(16, 16);
  blank.fill(Qt::transparent);
  return QIcon(blank);
}

QString TipOf(const NOTIFYICONDATA& d) {
  const std::string utf8 = text::GbkToUtf8(std::string_view(d.szTip, strnlen(d.szTip, sizeof d.szTip)));
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

bool IsAppWindow(forms::HWND Wnd) { return forms::Application && Wnd == forms::Application->Handle(); }

}  // namespace

QtShell::QtShell(std::function<bool()> trayAvailable, std::function<bool()> statusNotifier,
                 std::function<bool()> activateIsDoubleClick)
    : trayAvailable_(std::move(trayAvailable)),
      statusNotifier_(std::move(statusNotifier)),
      activateIsDoubleClick_(std::move(activateIsDoubleClick)) {
  if (!statusNotifier_) statusNotifier_ = &QtShell::StatusNotifierHostRegistered;
  if (!activateIsDoubleClick_) activateIsDoubleClick_ = &QtShell::HostActivatesOnDoubleClickOnly;
  InstallAppHandler();
  settle_.setSingleShot(true);
  settle_.setInterval(50);
  QObject::connect(&settle_, &QTimer::timeout, this, [this] { Settle(); });
}

void QtShell::Settle() {
  // Not ours, so the window manager or the taskbar did it. The application hears of it as the
  // system command it would have received, and its hooks and own handling do the rest.
  if (!main_ || !forms::Application) return;
  const bool now = main_->isMinimized();
  if (now == minimised_) return;
  minimised_ = now;
  if (!now) hidden_ = !main_->isVisible();
  forms::SendMessage(forms::Application->Handle(), forms::WM_SYSCOMMAND, now ? forms::SC_MINIMIZE : forms::SC_RESTORE,
                     0);
}

QtShell::~QtShell() {
  if (main_) main_->removeEventFilter(this);
  if (handlerInstalled_ && forms::Application) forms::Application->DefaultAppHandler = previousHandler_;
  for (auto& [key, entry] : icons_) entry.icon->hide();
}

void QtShell::InstallAppHandler() {
  if (handlerInstalled_ || !forms::Application) return;
  previousHandler_ = InstallDefaultAppHandler(*this);
  handlerInstalled_ = true;
}

void QtShell::AttachMainForm(QWidget* form) {
  if (!form || form == main_) return;
  if (main_) main_->removeEventFilter(this);
  InstallAppHandler();
  main_ = form;
  form->installEventFilter(this);
  shownOnce_ = form->isVisible();
  // Attached after the application already showed it: bring it in line with what was asked.
  if (shownOnce_) {
    Busy b(busy_);
    if (minimised_ && !form->isMinimized()) form->showMinimized();
    if (hidden_) form->hide();
  }
}

QWidget* QtShell::Live() {
  if (!main_ && forms::Application && forms::Application->MainForm()) AttachMainForm(forms::Application->MainForm());
  return main_ && shownOnce_ ? main_.data() : nullptr;
}

QWidget* QtShell::AnyForm(forms::HWND Wnd) {
  if (IsAppWindow(Wnd)) return Live();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<forms::TForm*>(w); f && f->Handle() == Wnd) return f;
  return nullptr;
}

void QtShell::ApplyRecordedStateOnFirstShow() {
  // Runs while the form's first show event is delivered, before it is mapped: a minimised state
  // set now is how the window first appears. Hiding must wait until the show has completed.
  Busy b(busy_);
  if (minimised_) main_->setWindowState(main_->windowState() | Qt::WindowMinimized);
  if (hidden_)
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (main_ && hidden_ && main_->isVisible()) {
            Busy b2(busy_);
            main_->hide();
          }
        },
        Qt::QueuedConnection);
}

bool QtShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched != main_ || busy_ > 0) return false;
  if (event->type() == QEvent::Show) {
    if (!shownOnce_) {
      shownOnce_ = true;
      ApplyRecordedStateOnFirstShow();
    } else {
      hidden_ = false;  // shown by someone else: the model follows the screen
    }
  } else if (event->type() == QEvent::WindowStateChange && shownOnce_) {
    settle_.start();
  }
  return false;
}

// --- notification area -----------------------------------------------------------------------

void QtShell::Apply(Entry& e, const NOTIFYICONDATA& d, bool adding) {
  if ((d.uFlags & NIF_ICON) || adding) e.icon->setIcon(PictureOf(d.uFlags & NIF_ICON ? d.hIcon : 0));
  // A record without NIF_TIP carries no tip (its text is empty then), so none is shown.
  e.icon->setToolTip(d.uFlags & NIF_TIP ? TipOf(d) : QString());
  const forms::HICON keepIcon = (d.uFlags & NIF_ICON) || adding ? d.hIcon : e.data.hIcon;
  e.data = d;
  e.data.hIcon = keepIcon;
}

bool QtShell::Shell_NotifyIcon(std::uint32_t Message, const NOTIFYICONDATA& Data) {
  const Key key{Data.hWnd, Data.uID};
  auto it = icons_.find(key);
  switch (Message) {
    case NIM_ADD: {
      // Adding a record that is already there just takes its new contents.
      if (it == icons_.end()) {
        // Qt's tray icon asks the session bus whether a StatusNotifierItem host is there.
        if (!SessionBusUsable()) return false;
        const bool sni = statusNotifier_();
        Entry e{std::make_unique<QSystemTrayIcon>(), Data, sni, sni && activateIsDoubleClick_(), {}, {}, {}};
        // Never a Qt context menu on the icon: the component opens its own menu on the right
        // button's release, and Qt's would open as well.
        QObject::connect(e.icon.get(), &QSystemTrayIcon::activated, this,
                         [this, key](QSystemTrayIcon::ActivationReason r) { Activated(key, r); });
        it = icons_.emplace(key, std::move(e)).first;
      }
      Apply(it->second, Data, true);
      if (auto m = menus_.find(key); m != menus_.end()) ExportMenu(it->second, m->second);
      // Shown even with no tray host yet: Qt docks it as soon as one appears.
      it->second.icon->show();
      PublishMenu(it->second);
      return true;
    }
    case NIM_MODIFY:
      if (it == icons_.end()) return false;
      Apply(it->second, Data, false);
      return true;
    case NIM_DELETE:
      if (it == icons_.end()) return false;
      it->second.icon->hide();
      icons_.erase(it);
      return true;
    default: return false;
  }
}

void QtShell::Activated(const Key& key, QSystemTrayIcon::ActivationReason reason) {
  auto it = icons_.find(key);
  if (it == icons_.end()) return;
  const NOTIFYICONDATA& d = it->second.data;
  if (!(d.uFlags & NIF_MESSAGE) || d.uCallbackMessage == 0) return;
  const auto post = [&](std::int32_t code) {
    forms::PostMessage(d.hWnd, d.uCallbackMessage, static_cast<std::int32_t>(d.uID), code);
  };
  // Another button between two clicks breaks the pair, as it does for a mouse.
  if (reason != QSystemTrayIcon::Trigger) it->second.firstClick.invalidate();
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      if (it->second.activateIsDoubleClick || (it->second.pairsActivations && SecondClickOfAPair(it->second))) {
        post(forms::WM_LBUTTONDBLCLK);
      } else {
        post(forms::WM_LBUTTONDOWN);
      }
      post(forms::WM_LBUTTONUP);
      break;
    case QSystemTrayIcon::DoubleClick:
      post(forms::WM_LBUTTONDBLCLK);
      post(forms::WM_LBUTTONUP);
      break;
    case QSystemTrayIcon::MiddleClick:
      post(forms::WM_MBUTTONDOWN);
      post(forms::WM_MBUTTONUP);
      break;
    case QSystemTrayIcon::Context:
      post(forms::WM_RBUTTONDOWN);
      post(forms::WM_RBUTTONUP);
      break;
    case QSystemTrayIcon::Unknown: break;
  }
}

bool QtShell::SecondClickOfAPair(Entry& e) {
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  const bool second = e.firstClick.isValid() && e.firstClick.elapsed() <= interval;
  // A third activation starts a new pair, as a third press does after a double click.
  if (second)
    e.firstClick.invalidate();
  else
    e.firstClick.start();
  return second;
}

bool SessionBusUsable() {
  static const bool usable = [] {
    // Qt talks to the session bus from a thread of its own and waits for ever for that thread to
    // start. Where the system grants no thread, the bus is left alone; otherwise Qt's thread is
    // started right here, while there is room for it.
    try {
      std::thread([] {}).join();
    } catch (const std::system_error&) {
      return false;
    }
    QDBusConnection::sessionBus();
    return true;
  }();
  return usable;
}

bool QtShell::StatusNotifierHostRegistered() {
  static const bool registered = [] {
    if (!SessionBusUsable()) return false;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher)) return false;
    QDBusInterface host(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return host.isValid() && host.property("IsStatusNotifierHostRegistered").toBool();
  }();
  return registered;
}

void QtShell::SetNotifyIconMenu(forms::HWND Wnd, std::uintptr_t Id, forms::TPopupMenu* Menu) {
  const Key key{Wnd, Id};
  if (Menu)
    menus_[key] = Menu;
  else
    menus_.erase(key);
  auto it = icons_.find(key);
  if (it == icons_.end()) return;
  ExportMenu(it->second, Menu);
  if (it->second.icon->isVisible()) PublishMenu(it->second);
}

void QtShell::ExportMenu(Entry& e, forms::TPopupMenu* menu) {
  // On an XEmbed tray the right button's release opens the popup; a Qt menu there would open too.
  if (!e.pairsActivations) return;
  if (e.menu) {
    e.menu->SetMenu(menu);
    return;
  }
  if (!menu) return;
  e.menu = std::make_unique<DBusMenuExporter>(menu);
  e.namesMenuPath = std::make_unique<QMenu>();
  e.icon->setContextMenu(e.namesMenuPath.get());
}

void QtShell::PublishMenu(Entry& e) {
  if (!e.menu) return;
  // Qt's item lives on a bus connection of its own, named after the item's bus name
  // "org.kde.StatusNotifierItem-<pid>-<n>", n counting Qt's tray icons in this process. The newest
  // one with an item registered and no menu of ours yet is this icon's.
  const QString menuPath = QStringLiteral("/MenuBar");
  const qint64 pid = QCoreApplication::applicationPid();
  QString found;
  for (int n = 1, misses = 0; misses < 64; ++n) {
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(pid).arg(n);
    QDBusConnection c(name);
    if (!c.isConnected()) {
      ++misses;
      continue;
    }
    misses = 0;
    if (!c.objectRegisteredAt(QStringLiteral("/StatusNotifierItem"))) continue;
    QObject* at = c.objectRegisteredAt(menuPath);
    if (at == e.menu.get()) return;  // already there
    if (!qobject_cast<DBusMenuExporter*>(at)) found = name;
  }
  if (found.isEmpty()) return;
  QDBusConnection c(found);
  c.unregisterObject(menuPath);
  c.registerObject(menuPath, e.menu.get(), QDBusConnection::ExportAdaptors);
}

DBusMenuExporter* QtShell::ExportedMenuOf(forms::HWND Wnd, std::uintptr_t Id) const {
  auto it = icons_.find({Wnd, Id});
  return it == icons_.end() ? nullptr : it->second.menu.get();
}

bool QtShell::HostActivatesOnDoubleClickOnly() {
  if (!SessionBusUsable()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QDBusReply<QString> watcher = bus.interface()->serviceOwner(QStringLiteral("org.kde.StatusNotifierWatcher"));
  const QDBusReply<QString> gnomeShell = bus.interface()->serviceOwner(QStringLiteral("org.gnome.Shell"));
  return watcher.isValid() && gnomeShell.isValid() && watcher.value() == gnomeShell.value();
}

QSystemTrayIcon* QtShell::TrayIconOf(forms::HWND Wnd, std::uintptr_t Id) const {
  auto it = icons_.find({Wnd, Id});
  return it == icons_.end() ? nullptr : it->second.icon.get();
}

bool QtShell::TrayAvailable() { return trayAvailable_ ? trayAvailable_() : QSystemTrayIcon::isSystemTrayAvailable(); }

// --- input -------------------------------------------------------------------------------------

QPoint QtShell::GetCursorPos() { return QCursor::pos(); }

std::int16_t QtShell::GetKeyState(int VirtualKey) {
  Qt::KeyboardModifier m;
  switch (VirtualKey) {
    case VK_SHIFT: m = Qt::ShiftModifier; break;
    case VK_CONTROL: m = Qt::ControlModifier; break;
    case VK_MENU: m = Qt::AltModifier; break;
    default: return 0;
  }
  return QGuiApplication::queryKeyboardModifiers().testFlag(m) ? static_cast<std::int16_t>(-128) : std::int16_t{0};
}

// --- application window ------------------------------------------------------------------------

bool QtShell::IsIconic(forms::HWND Wnd) {
  if (IsAppWindow(Wnd)) {
    Live();
    return minimised_;
  }
  QWidget* w = AnyForm(Wnd);
  return w && w->isMinimized();
}

bool QtShell::ShowWindow(forms::HWND Wnd, int Cmd) {
  if (!IsAppWindow(Wnd)) {
    QWidget* w = AnyForm(Wnd);
    if (!w) return false;
    const bool was = w->isVisible();
    if (Cmd == forms::SW_HIDE) {
      w->hide();
    } else if (Cmd == forms::SW_RESTORE || Cmd == forms::SW_SHOWNORMAL) {
      w->showNormal();
      w->raise();
      w->activateWindow();
    }
    return was;
  }
  QWidget* w = Live();
  const bool was = !hidden_;
  Busy b(busy_);
  if (Cmd == forms::SW_HIDE) {
    if (!TrayAvailable()) {
      // Nothing could bring a hidden window back: it stays on the taskbar, minimised.
      if (!minimised_) {
        minimised_ = true;
        if (w) w->showMinimized();
      }
      return was;
    }
    hidden_ = true;
    if (w) w->hide();
  } else if (Cmd == forms::SW_RESTORE || Cmd == forms::SW_SHOWNORMAL) {
    hidden_ = false;
    minimised_ = false;
    if (w) {
      w->showNormal();
      w->raise();
      w->activateWindow();
    }
  }
  return was;
}

bool QtShell::SetForegroundWindow(forms::HWND Wnd) {
  QWidget* w = AnyForm(Wnd);
  if (!w) return false;
  Busy b(busy_);
  w->raise();
  w->activateWindow();
  return true;
}

void QtShell::ApplicationMinimize() {
  if (minimised_) return;
  minimised_ = true;
  if (QWidget* w = Live()) {
    Busy b(busy_);
    // showMinimized() would also show a hidden window; a hidden one only takes the state.
    if (hidden_)
      w->setWindowState(w->windowState() | Qt::WindowMinimized);
    else
      w->showMinimized();
  }
}

void QtShell::ApplicationRestore() {
  Live();
  if (!minimised_) return;
  minimised_ = false;
  hidden_ = false;
  if (QWidget* w = Live()) {
    Busy b(busy_);
    w->showNormal();
  }
}

bool QtShell::ShellExecute(forms::HWND /*Owner*/, const std::string& File) {
  const QUrl url(QString::fromStdString(File), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace shell
