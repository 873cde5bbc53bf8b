// UI events keep being handled while the client blocks: when, how often, and that the time
// spent handling them never counts toward the client's time-outs.

#include "net/IdAntiFreeze.h"
#include "net/IdHTTP.h"
#include "tests/net/ScriptedServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace nettest;
using net::TIdAntiFreeze;
using net::TIdHTTP;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

long long msSince(Clock::time_point t) { return std::chrono::duration_cast<milliseconds>(Clock::now() - t).count(); }

// Records when each pause happened.
struct PauseLog {
  std::vector<Clock::time_point> at;
  void operator()() { at.push_back(Clock::now()); }
  long long longestGapMs() const {
    long long longest = 0;
    for (std::size_t i = 1; i < at.size(); ++i)
      longest = std::max<long long>(longest, std::chrono::duration_cast<milliseconds>(at[i] - at[i - 1]).count());
    return longest;
  }
};

TEST(AntiFreeze, OnlyOneIsRegisteredAndItUnregistersWhenDestroyed) {
  EXPECT_EQ(net::GAntiFreeze(), nullptr);
  {
    TIdAntiFreeze antiFreeze;
    EXPECT_EQ(net::GAntiFreeze(), &antiFreeze);
    EXPECT_THROW(TIdAntiFreeze second, net::EIdException);
    EXPECT_EQ(net::GAntiFreeze(), &antiFreeze);
  }
  EXPECT_EQ(net::GAntiFreeze(), nullptr);
  TIdAntiFreeze again;
  EXPECT_EQ(net::GAntiFreeze(), &again);
}

// A one-second Qt timer keeps ticking while the probe waits three seconds for its answer,
// and does not tick at all when the anti-freeze is switched off.
TEST(AntiFreeze, QtTimerTicksDuringTheProbeOnlyWhenActive) {
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    const int answerAfterMs = active ? 3300 : 1500;
    ScriptedServer server({pause(answerAfterMs), send(kOk)});
    TIdAntiFreeze antiFreeze;
    antiFreeze.Active = active;
    antiFreeze.OnlyWhenIdle = false;
    antiFreeze.ProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };

    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    TIdHTTP http;
    http.ReadTimeout = 5000;
    EXPECT_EQ(http.Get(server.url()), "ok");
    if (active) {
      EXPECT_GE(ticks, 2);
      EXPECT_LE(ticks, 4);
    } else {
      EXPECT_EQ(ticks, 0);
    }
  }
}

// The pump sleeps 300 ms per call and the client polls in 100 ms slices, so only a quarter
// of the wall time is waiting. A server silent for 2 s then stays within a 1000 ms time-out
// only if the pump's time is left out.
TEST(AntiFreeze, TimeSpentHandlingEventsDoesNotCountTowardTheTimeout) {
  ScriptedServer server({pause(2000), send(kOk)});
  TIdAntiFreeze antiFreeze;
  antiFreeze.IdleTimeOut = 100;
  antiFreeze.OnlyWhenIdle = false;
  int calls = 0;
  antiFreeze.ProcessMessages = [&] {
    ++calls;
    std::this_thread::sleep_for(milliseconds(300));
  };
  TIdHTTP http;
  http.ReadTimeout = 1000;
  EXPECT_EQ(http.Get(server.url()), "ok");
  EXPECT_GE(calls, 4);
}

// The same slow pump stretches the time-out in wall time, but the probe still ends.
TEST(AntiFreeze, SlowEventHandlingStillEndsInATimeout) {
  ScriptedServer server({});
  TIdAntiFreeze antiFreeze;
  antiFreeze.IdleTimeOut = 100;
  antiFreeze.OnlyWhenIdle = false;
  antiFreeze.ProcessMessages = [] { std::this_thread::sleep_for(milliseconds(300)); };
  TIdHTTP http;
  http.ReadTimeout = 500;
  const auto began = Clock::now();
  EXPECT_THROW(http.Get(server.url()), net::EIdReadTimeout);
  // 500 ms of waiting in 100 ms slices, each followed by 300 ms of event handling.
  EXPECT_GE(msSince(began), 1800);
  EXPECT_LT(msSince(began), 4000);
}

TEST(AntiFreeze, PausesEvery125MsWhileConnecting) {
  UnansweredPort port;
  TIdAntiFreeze antiFreeze;
  PauseLog log;
  antiFreeze.ProcessMessages = std::ref(log);
  TIdHTTP http;
  http.ReadTimeout = 1000;
  EXPECT_THROW(http.Get("http://127.0.0.1:" + std::to_string(port.port()) + "/"), net::EIdConnectTimeout);
  EXPECT_GE(log.at.size(), 6u);
  EXPECT_LE(log.at.size(), 10u);
  EXPECT_LE(log.longestGapMs(), 125 + 100);
}

TEST(AntiFreeze, PausesEveryIdleTimeOutWhileWaitingForData) {
  for (const int idle : {100, 250}) {
    SCOPED_TRACE(idle);
    ScriptedServer server({});
    TIdAntiFreeze antiFreeze;
    antiFreeze.IdleTimeOut = idle;
    PauseLog log;
    antiFreeze.ProcessMessages = std::ref(log);
    TIdHTTP http;
    http.ReadTimeout = 1000;
    EXPECT_THROW(http.Get(server.url()), net::EIdReadTimeout);
    EXPECT_GE(log.at.size(), static_cast<std::size_t>(1000 / idle - 1));
    EXPECT_LE(log.at.size(), static_cast<std::size_t>(1000 / idle + 3));
    EXPECT_LE(log.longestGapMs(), idle + 100);
  }
}

// The answer comes in nine pieces 30 ms apart, well inside one 1000 ms slice, so every
// poll finds data: events are handled after each of them only when OnlyWhenIdle is off.
TEST(AntiFreeze, OnlyWhenIdleSkipsThePauseAfterPollsThatFoundData) {
  for (const bool onlyWhenIdle : {false, true}) {
    SCOPED_TRACE(onlyWhenIdle ? "only when idle" : "after every poll");
    std::vector<Step> script;
    for (const char* piece : {"HTTP/1.1 200 OK\r\n", "Content-Length: 6\r\n", "\r\n", "a", "b", "c", "d", "e", "f"}) {
      script.push_back(send(piece));
      script.push_back(pause(30));
    }
    ScriptedServer server(script);
    TIdAntiFreeze antiFreeze;
    antiFreeze.IdleTimeOut = 1000;
    antiFreeze.OnlyWhenIdle = onlyWhenIdle;
    int calls = 0;
    antiFreeze.ProcessMessages = [&] { ++calls; };
    TIdHTTP http;
    http.ReadTimeout = 2000;
    EXPECT_EQ(http.Get(server.url()), "abcdef");
    if (onlyWhenIdle) {
      EXPECT_LE(calls, 2);  // the connection attempt's pause
    } else {
      EXPECT_GE(calls, 9);
    }
  }
}

TEST(AntiFreeze, SlowNameResolutionKeepsEventsFlowing) {
  ScriptedServer server({send(kOk)});
  TIdAntiFreeze antiFreeze;
  std::atomic<bool> resolving{false};
  int callsWhileResolving = 0;
  antiFreeze.ProcessMessages = [&] {
    if (resolving) ++callsWhileResolving;
  };
  TIdHTTP http;
  http.ReadTimeout = 2000;
  http.HostResolver = [&resolving](const std::string& host, std::uint16_t port) {
    resolving = true;
    std::this_thread::sleep_for(milliseconds(700));
    resolving = false;
    EXPECT_EQ(host, "radio.example");
    return std::vector<sockaddr_in>{loopback(port)};
  };
  EXPECT_EQ(http.Get(server.url("radio.example")), "ok");
  EXPECT_GE(callsWhileResolving, 4);
  EXPECT_NE(server.received().find("\r\nHost: radio.example\r\n"), std::string::npos);
}

// An exception from an event handler ends the probe and reaches its caller; a resolver still
// running is left to finish on its own, and an open connection is closed.
TEST(AntiFreeze, ExceptionFromEventHandlingEndsTheProbe) {
  TIdAntiFreeze antiFreeze;
  antiFreeze.ProcessMessages = [] { throw std::runtime_error("quit"); };
  {
    SCOPED_TRACE("while resolving");
    const auto finished = std::make_shared<std::atomic<bool>>(false);
    TIdHTTP http;
    http.HostResolver = [finished](const std::string&, std::uint16_t port) {
      std::this_thread::sleep_for(milliseconds(400));
      finished->store(true);
      return std::vector<sockaddr_in>{loopback(port)};
    };
    const auto began = Clock::now();
    EXPECT_THROW(http.Get("http://slow.example/"), std::runtime_error);
    EXPECT_LT(msSince(began), 300);
    EXPECT_FALSE(finished->load());
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_TRUE(finished->load());
  }
  {
    SCOPED_TRACE("while waiting for data");
    ScriptedServer server({});
    TIdHTTP http;
    http.ReadTimeout = 5000;
    // The connection attempt's pause throws first; let it pass once.
    int calls = 0;
    antiFreeze.ProcessMessages = [&] {
      if (++calls >= 2) throw std::runtime_error("quit");
    };
    EXPECT_THROW(http.Get(server.url()), std::runtime_error);
    EXPECT_TRUE(server.ended(1000)) << "the connection was closed";
    EXPECT_EQ(server.connections(), 1);
  }
}

TEST(AntiFreeze, NestedGetFromAnEventHandlerIsRefused) {
  ScriptedServer server({pause(300), send(kOk)});
  TIdAntiFreeze antiFreeze;
  TIdHTTP http;
  http.ReadTimeout = 2000;
  std::string nested;
  antiFreeze.ProcessMessages = [&] {
    if (!nested.empty()) return;
    try {
      http.Get(server.url());
      nested = "returned";
    } catch (const net::EIdException& e) {
      nested = e.what();
    }
  };
  EXPECT_EQ(http.Get(server.url()), "ok");
  EXPECT_EQ(nested, "Already connected.");
  EXPECT_EQ(server.connections(), 1);
}

}  // namespace
