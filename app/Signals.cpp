#include "app/Signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace app {
namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, the only thing the handler touches: nothing but write() is safe to call
// inside a signal handler, so the work is done by the event loop that watches the read end.
volatile std::sig_atomic_t g_writeFd = -1;
int g_readFd = -1;
std::array<struct sigaction, kSignals.size()> g_previous{};

extern "C" void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds an unread wake-up, which is all the loop needs.
  if (g_writeFd >= 0) (void)!write(g_writeFd, &byte, 1);
  errno = saved;
}

}  // namespace

TEndOnSignals::TEndOnSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  int fds[2];
  if (g_readFd >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals keep their default
  g_readFd = fds[0];
  g_writeFd = fds[1];
  notifier_ = std::make_unique<QSocketNotifier>(g_readFd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarted, so a signal during a blocking call of ours (the probe, the sound server) is not
  // taken for that call's failure.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &action, &g_previous[i]);
    // Started with nohup: the listener asked for the player to outlive the terminal.
    if (kSignals[i] == SIGHUP && g_previous[i].sa_handler == SIG_IGN) sigaction(SIGHUP, &g_previous[i], nullptr);
  }
}

TEndOnSignals::~TEndOnSignals() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  notifier_.reset();
  const int writeFd = g_writeFd;
  g_writeFd = -1;
  close(writeFd);
  close(g_readFd);
  g_readFd = -1;
}

void TEndOnSignals::Drain() {
  char buffer[64];
  bool any = false;
  while (read(g_readFd, buffer, sizeof buffer) > 0) any = true;
  if (any && onSignal_) onSignal_();
}

}  // namespace app
