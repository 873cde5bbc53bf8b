#pragma once

// What the engine's test files share: an event-loop wait, a helper server run as a process, and a
// player over the real engine with a capturing output and test deadlines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/FfmpegBackend.h"
#include "player/WindowsMediaPlayer.h"
#include "tests/engine/CaptureOutput.h"

namespace player::testing {

using namespace std::chrono_literals;

inline bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  return done();
}

inline std::u16string U16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

inline std::string SourcePath(const std::string& relative) {
  return QStringLiteral(VELNOR_SOURCE_DIR).toStdString() + relative;
}

// A helper server process that prints "ready <port> [<port>...]" once it listens.
class THelperServer {
 public:
  THelperServer(const std::string& program, const QStringList& args) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QString::fromStdString(program), args);
    SpinUntil(
        [&] {
          m_out += m_process.readAllStandardOutput();
          return m_out.contains('\n') || m_process.state() == QProcess::NotRunning;
        },
        10s);
    const auto words = QString::fromUtf8(m_out).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (qsizetype i = words.indexOf(QStringLiteral("ready")) + 1; i > 0 && i < words.size(); ++i)
      m_ports.push_back(words[i].toInt());
  }
  ~THelperServer() {
    m_process.kill();
    m_process.waitForFinished(2000);
  }
  int port(std::size_t i = 0) const { return i < m_ports.size() ? m_ports[i] : 0; }

 private:
  QProcess m_process;
  QByteArray m_out;
  std::vector<int> m_ports;
};

// The most memory this process has had resident since the last ResetPeakRss(), in kB.
inline long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

inline long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The kernel sets the peak back to the present resident size.
inline bool ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear);
}

class TEngineHarness : public ::testing::Test {
 protected:
  void makePlayer(TPlayerPolicy policy = {}) {
    TFfmpegOptions options;
    options.output = output;
    options.limits = limits;
    options.limits.answer = 2500ms;
    options.limits.firstAudio = 3500ms;
    options.limits.read = 2500ms;
    options.limits.shortAnswer = 1000ms;
    if (policy.stallTimeout == TPlayerPolicy{}.stallTimeout) policy.stallTimeout = 6s;
    player = std::make_unique<TWindowsMediaPlayer>(std::make_unique<TFfmpegBackend>(options), std::move(policy));
  }

  std::string status() { return ToUtf8(player->status()); }

  bool waitForStatus(const std::string& wanted, std::chrono::milliseconds timeout = 10s) {
    return SpinUntil(
        [&] {
          const std::string now = status();
          if (seen.empty() || seen.back() != now) seen.push_back(now);
          return now == wanted;
        },
        timeout);
  }

  // The tone has been heard for `seconds`, at its pitch.
  void expectTone(double seconds, std::chrono::milliseconds timeout = 12s) {
    ASSERT_TRUE(SpinUntil([&] { return output->seconds() >= seconds; }, timeout))
        << "only " << output->seconds() << " s of audio; " << seenText();
    EXPECT_NEAR(output->dominantHz(), 440.0, 5.0);
    EXPECT_GT(output->rms(), 0.1);
  }

  std::string seenText() const {
    std::string text;
    for (const auto& s : seen) text += "[" + s + "] ";
    return text;
  }

  std::shared_ptr<TCaptureOutput> output = std::make_shared<TCaptureOutput>();
  TEngineLimits limits;
  std::unique_ptr<TWindowsMediaPlayer> player;
  std::vector<std::string> seen;
};

}  // namespace player::testing
