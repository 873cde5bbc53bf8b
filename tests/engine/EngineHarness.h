#pragma once

// What the engine's test files share: an event-loop wait, helper servers run as processes, the
// player over its real engine (FFmpeg's libraries) with a capturing output and test deadlines, and
// the fixture whose stations stream a tone made with the ffmpeg program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/FfmpegBackend.h"
#include "player/WindowsMediaPlayer.h"
#include "tests/engine/CaptureOutput.h"
#include "tests/engine/StreamServer.h"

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

// A helper server process that prints "ready <port> [<port>...]" on a line of its own once it listens.
class THelperServer {
 public:
  THelperServer(const std::string& program, const QStringList& args, std::chrono::milliseconds readyTimeout = 10s) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QString::fromStdString(program), args);
    // The whole line: a read may end between the word and a port.
    static const QRegularExpression readyLine(QStringLiteral("(^|\\s)ready[^\\n]*\\n"));
    SpinUntil(
        [&] {
          m_out += m_process.readAllStandardOutput();
          return QString::fromUtf8(m_out).contains(readyLine) || m_process.state() == QProcess::NotRunning;
        },
        readyTimeout);
    const auto words = QString::fromUtf8(m_out).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (qsizetype i = words.indexOf(QStringLiteral("ready")) + 1; i > 0 && i < words.size(); ++i) {
      bool number = false;
      const int port = words[i].toInt(&number);
      if (!number) break;
      m_ports.push_back(port);
    }
  }
  ~THelperServer() {
    m_process.kill();
    m_process.waitForFinished(2000);
  }
  int port(std::size_t i = 0) const { return i < m_ports.size() ? m_ports[i] : 0; }
  std::string output() const { return m_out.toStdString(); }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port()) + path;
  }

 private:
  QProcess m_process;
  QByteArray m_out;
  std::vector<int> m_ports;
};

// One of the server scripts under tests/, run with python3.
class TScriptServer : public THelperServer {
 public:
  TScriptServer(const QString& script, const QStringList& args, std::chrono::milliseconds readyTimeout = 10s)
      : THelperServer("python3", QStringList{QString::fromStdString(SourcePath(script.toStdString()))} + args,
                      readyTimeout) {}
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

  bool waitForStatus(const std::string& wanted, std::chrono::milliseconds timeout = 30s) {
    return SpinUntil(
        [&] {
          const std::string now = status();
          if (seen.empty() || seen.back() != now) seen.push_back(now);
          return now == wanted;
        },
        timeout);
  }

  // The tone has been heard for `seconds`, at its pitch.
  void expectTone(double seconds, std::chrono::milliseconds timeout = 30s) {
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

inline constexpr std::size_t kBytesPerSecond = 16'000;  // 128 kbit/s

// The harness with a tone the test stations stream: twelve seconds of 440 Hz as plain MP3 frames and
// as WMA in ASF, made once per suite.
class TToneStationHarness : public TEngineHarness {
 protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir();
    // Plain MP3 frames (no Xing or ID3 header), so that a server can loop them.
    Make("-ac 1 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3", "tone.mp3");
    Make("-ac 2 -c:a wmav2 -b:a 128k -f asf", "tone.wma");
    std::ifstream in(Path("tone.mp3"), std::ios::binary);
    s_mp3 = new std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void TearDownTestSuite() {
    delete s_mp3;
    delete s_dir;
  }
  static void Make(const std::string& codec, const std::string& name) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=12' " +
        codec + " '" + Path(name) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg is needed to make the test stations' streams";
  }
  static std::string Path(const std::string& name) {
    return s_dir->filePath(QString::fromStdString(name)).toStdString();
  }

  void SetUp() override { ASSERT_TRUE(s_mp3 && s_mp3->size() > 100'000u) << "no test stream"; }

  // A station streaming the tone at its bit rate, after a second's worth at once.
  TStreamServerConfig station(std::function<TReply(int)> reply = {}) const {
    TStreamServerConfig config;
    config.body = *s_mp3;
    config.bytesPerSecond = kBytesPerSecond;
    config.burstBytes = kBytesPerSecond;
    config.reply = std::move(reply);
    return config;
  }

  static inline QTemporaryDir* s_dir = nullptr;
  static inline std::string* s_mp3 = nullptr;
};

}  // namespace player::testing
