/*
 * Encodes twelve seconds of a 440 Hz tone once per suite, then plays it through the real engine
 * into an output whose pitch and level can be measured. A test starts a server, from the station()
 * configuration or as a TScriptServer, adjusts limits or output if it needs to, calls makePlayer()
 * and then waits with waitForStatus() or expectTone(). Those waits go through Spin(), which keeps
 * Qt's event loop running meanwhile. The encoded files are static and shared by the suite, while
 * the output, the player and the list of seen statuses are new for each test.
 */
#pragma once

// The engine tests' fixture: the player over its real engine (FFmpeg's libraries), a capturing
// output, test stations made with the ffmpeg program, helper server scripts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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
#include <memory>
#include <string>
#include <vector>

#include "engine/FfmpegBackend.h"
#include "player/WindowsMediaPlayer.h"
#include "tests/engine/CaptureOutput.h"
#include "tests/engine/StreamServer.h"

namespace player {

using namespace std::chrono_literals;
using testing::TCaptureOutput;
using testing::TReply;
using testing::TStreamServer;
using testing::TStreamServerConfig;

// Has to agree with the bit rate tone.mp3 is encoded at, so that a station paced by it sends one
// second of sound per second.
constexpr std::size_t kBytesPerSecond = 16'000;  // 128 kbit/s

// Checks the condition at once, then every 20 ms, and once more after the loop, so one that comes
// true right at the deadline still counts. The condition may run again after it was true, so it
// must bear repeated calls.
inline bool Spin(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  // With the loop as its context, the timer is dropped if the loop is destroyed first.
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  return done();
}

inline std::u16string U16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

inline std::string SourceDir() { return QStringLiteral(VELNOR_SOURCE_DIR).toStdString(); }

// A helper server process (one of the scripts under tests/) that prints "ready <port>" once it listens.
class TScriptServer {
 public:
  // The script path is appended to the source directory as it is, so it must begin with a slash.
  // If no ready line comes in time nothing fails here: the port stays 0.
  TScriptServer(const QString& script, QStringList args, std::chrono::milliseconds readyTimeout = 10s) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"), QStringList{QString::fromStdString(SourceDir()) + script} + args);
    Spin(
        [&] {
          // Output is gathered across reads. A partial "ready 80" of "ready 8080" does not match
          // yet, because white space must follow the digits.
          m_out += m_process.readAllStandardOutput();
          // The whole line: a read may end between the word and the port.
          return QString::fromUtf8(m_out).contains(QRegularExpression(QStringLiteral("ready\\s+\\d+\\s")));
        },
        readyTimeout);
    const auto words = QString::fromUtf8(m_out).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const auto at = words.indexOf(QStringLiteral("ready"));
    if (at >= 0 && at + 1 < words.size()) m_port = words[at + 1].toInt();
  }
  ~TScriptServer() {
    m_process.kill();
    m_process.waitForFinished(2000);
  }
  int port() const { return m_port; }
  // Holds only what was read while the constructor waited; later output is not added.
  std::string output() const { return m_out.toStdString(); }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  QProcess m_process;
  QByteArray m_out;
  int m_port = 0;
};

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir();
    // Plain MP3 frames (no Xing or ID3 header), so that a server can loop them.
    Make("-ac 1 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3", "tone.mp3");
    Make("-ac 2 -c:a wmav2 -b:a 128k -f asf", "tone.wma");
    std::ifstream in(Path("tone.mp3"), std::ios::binary);
    s_mp3 = new std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Deleting the directory object also removes the streams from disk.
  static void TearDownTestSuite() {
    delete s_mp3;
    delete s_dir;
  }
  // The file name stands in single quotes in a shell command, so it must not contain one. A failed
  // ASSERT returns from this function only, and SetUpTestSuite() carries on.
  static void Make(const std::string& codec, const std::string& name) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=12' " +
        codec + " '" + Path(name) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg is needed to make the test stations' streams";
  }
  static std::string Path(const std::string& name) {
    return s_dir->filePath(QString::fromStdString(name)).toStdString();
  }

  // Twelve seconds at 16,000 bytes each come to about 192,000 bytes, so this limit catches an
  // empty or badly cut file.
  void SetUp() override { ASSERT_TRUE(s_mp3 && s_mp3->size() > 100'000u) << "no test stream"; }

  // Deadlines short enough for tests; the policy's own watchdog stays out of the way.
  void makePlayer(TPlayerPolicy policy = {}) {
    TFfmpegOptions options;
    options.output = output;
    options.limits = limits;
    // These four replace whatever the test put in limits; its other fields pass through unchanged.
    options.limits.answer = 2500ms;
    options.limits.firstAudio = 3500ms;
    options.limits.read = 2500ms;
    options.limits.shortAnswer = 1000ms;
    // A timeout equal to the default is taken as not set. Six seconds is longer than each of the
    // four deadlines above, so the engine gives up first.
    if (policy.stallTimeout == TPlayerPolicy{}.stallTimeout) policy.stallTimeout = 6s;
    player = std::make_unique<TWindowsMediaPlayer>(std::make_unique<TFfmpegBackend>(options), std::move(policy));
  }

  TStreamServerConfig station(std::function<TReply(int)> reply = {}) const {
    TStreamServerConfig config;
    config.body = *s_mp3;
    config.bytesPerSecond = kBytesPerSecond;
    config.burstBytes = kBytesPerSecond;
    config.reply = std::move(reply);
    return config;
  }

  std::string status() { return ToUtf8(player->status()); }

  // Records a status only when it differs from the last one, so A, A, B, A is kept as A, B, A.
  // Polling can miss a status that lasts less than 20 ms.
  bool waitForStatus(const std::string& wanted, std::chrono::milliseconds timeout = 10s) {
    return Spin(
        [&] {
          const std::string now = status();
          if (seen.empty() || seen.back() != now) seen.push_back(now);
          return now == wanted;
        },
        timeout);
  }

  // The tone has been heard for `seconds`, at its pitch.
  void expectTone(double seconds, std::chrono::milliseconds timeout = 12s) {
    // Counts everything captured since the output was made, not since this call, so a later call
    // needs a larger number.
    ASSERT_TRUE(Spin([&] { return output->seconds() >= seconds; }, timeout))
        << "only " << output->seconds() << " s of audio; " << seenText();
    EXPECT_NEAR(output->dominantHz(), 440.0, 5.0);
    // A sine of amplitude 0.5 has a root mean square of about 0.35, well above this limit.
    EXPECT_GT(output->rms(), 0.1);
  }

  std::string seenText() const {
    std::string text;
    for (const auto& s : seen) text += "[" + s + "] ";
    return text;
  }

  static inline QTemporaryDir* s_dir = nullptr;
  static inline std::string* s_mp3 = nullptr;
  // Exists before makePlayer() and is shared with the engine, so a test can set it up first and
  // read it while playing.
  std::shared_ptr<TCaptureOutput> output = std::make_shared<TCaptureOutput>();
  TEngineLimits limits;
  std::unique_ptr<TWindowsMediaPlayer> player;
  std::vector<std::string> seen;
};

}  // namespace player
