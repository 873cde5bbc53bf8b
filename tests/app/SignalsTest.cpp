// The end-of-session signals reach the event loop as one call each, and the process's earlier
// handling of them comes back when the watcher goes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <csignal>

#include "app/Signals.h"

using app::TEndOnSignals;

namespace {

// Handles events until the count reaches want or a generous bound passes.
bool CountReaches(const int& count, int want) {
  QDeadlineTimer deadline(30'000);
  while (count < want && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  return count >= want;
}

void (*HandlerOf(int sig))(int) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

extern "C" void EarlierHandler(int) {}

}  // namespace

TEST(EndOnSignals, EachSignalReachesTheLoopAndTheEarlierHandlingReturns) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    struct sigaction earlier {};
    earlier.sa_handler = EarlierHandler;
    sigaction(sig, &earlier, nullptr);
    int calls = 0;
    {
      TEndOnSignals watcher([&calls] { ++calls; });
      // Delivered to this thread at once; the process goes on and the loop sees it.
      ASSERT_EQ(raise(sig), 0);
      EXPECT_TRUE(CountReaches(calls, 1));
      ASSERT_EQ(raise(sig), 0);
      EXPECT_TRUE(CountReaches(calls, 2));
    }
    EXPECT_EQ(HandlerOf(sig), &EarlierHandler);
    signal(sig, SIG_DFL);
  }
}

TEST(EndOnSignals, HangupStaysIgnoredUnderNohup) {
  signal(SIGHUP, SIG_IGN);
  int calls = 0;
  {
    TEndOnSignals watcher([&calls] { ++calls; });
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    // SIGTERM still reaches the loop.
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(CountReaches(calls, 1));
  }
  signal(SIGHUP, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}
