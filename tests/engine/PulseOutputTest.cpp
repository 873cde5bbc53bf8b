// The sound-server output against a real PulseAudio server of the test's own with a null sink:
// what the server sees of the stream (its name, icon, volume, mute) and what reaches the sink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/AudioOutput.h"
#include "engine/PulseOutput.h"

namespace player {
namespace {

using namespace std::chrono_literals;

std::string Shell(const QString& command) {
  QProcess p;
  p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
  p.waitForFinished(10000);
  return p.readAllStandardOutput().toStdString();
}

class PulseOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_socket = m_dir.filePath(QStringLiteral("native"));
    startServer();
    setenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8().constData(), 1);
  }
  void TearDown() override {
    stopServer();
    unsetenv("PULSE_SERVER");
  }

  void startServer() {
    const QString dir = m_dir.path();
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/pulse"));
    m_server.setProcessEnvironment(env);
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--disallow-exit"), QStringLiteral("-L"),
                    QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(m_socket),
                    QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=velnortest")});
    ASSERT_TRUE(m_server.waitForStarted(5000)) << "pulseaudio is needed for this test";
    for (int i = 0; i < 100 && pactl("info").empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(pactl("info").empty()) << m_server.readAll().toStdString();
  }
  void stopServer() {
    m_server.kill();
    m_server.waitForFinished(3000);
  }

  std::string pactl(const std::string& args) {
    return Shell(
        QStringLiteral("PULSE_SERVER=unix:%1 pactl %2 2>/dev/null").arg(m_socket, QString::fromStdString(args)));
  }

  // A second of 440 Hz at full scale, in the output's format.
  static std::vector<std::uint8_t> Tone(const TPcmFormat& f) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f.rate * f.bytesPerFrame()));
    for (int i = 0; i < f.rate; ++i) {
      const double v = std::sin(2 * std::numbers::pi * 440 * i / f.rate);
      for (int c = 0; c < f.channels; ++c) {
        if (f.isFloat) {
          reinterpret_cast<float*>(bytes.data())[i * f.channels + c] = static_cast<float>(v);
        } else {
          reinterpret_cast<std::int16_t*>(bytes.data())[i * f.channels + c] = static_cast<std::int16_t>(v * 32767);
        }
      }
    }
    return bytes;
  }

  // Level of what the sink plays, from its monitor: root mean square over about half a second.
  double sinkRms() {
    const std::string raw =
        Shell(QStringLiteral("PULSE_SERVER=unix:%1 timeout 0.7 parec -d velnortest.monitor --format=s16le --channels=1 "
                             "--rate=44100 --raw 2>/dev/null | tail -c 44100")
                  .arg(m_socket));
    const auto* s = reinterpret_cast<const std::int16_t*>(raw.data());
    const std::size_t n = raw.size() / 2;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += (s[i] / 32768.0) * (s[i] / 32768.0);
    return n ? std::sqrt(sum / n) : 0;
  }

  QTemporaryDir m_dir;
  QString m_socket;
  QProcess m_server;
};

TEST_F(PulseOutputTest, TheServerSeesVelnorAndAppliesTheVolumeItself) {
  TPulseOutput out;
  out.setVolume(50);
  std::atomic<bool> abort{false};
  const TOutputOpen opened = out.open(abort);
  ASSERT_TRUE(opened.format.has_value()) << opened.reason;
  EXPECT_EQ(opened.format->rate, 44100) << "the server's own rate: nothing for it to resample";
  const auto tone = Tone(*opened.format);
  std::thread feeder([&] {
    for (int i = 0; i < 4 && !abort; ++i) out.write(tone.data(), static_cast<std::size_t>(opened.format->rate), abort);
  });
  std::this_thread::sleep_for(1200ms);
  const std::string inputs = pactl("list sink-inputs");
  EXPECT_NE(inputs.find("application.name = \"Velnor\""), std::string::npos) << inputs;
  EXPECT_NE(inputs.find("media.name = \"Velnor\""), std::string::npos) << inputs;
  EXPECT_NE(inputs.find("application.icon_name = \"velnor\""), std::string::npos) << inputs;
  EXPECT_NE(inputs.find("/  50%"), std::string::npos) << "the knob's 50 is the stream's own volume: " << inputs;
  // Full-scale sine is -3 dB RMS; the server's cubic 50 % takes 18 dB more.
  const double rms = sinkRms();
  EXPECT_NEAR(20 * std::log10(rms), -3.0 - 18.06, 1.5) << rms;

  out.setMute(true);
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(pactl("list sink-inputs").find("Mute: yes"), std::string::npos);
  abort = true;
  feeder.join();
}

TEST_F(PulseOutputTest, ComesBackAfterTheServerRestarts) {
  TPulseOutput out;
  std::atomic<bool> abort{false};
  auto opened = out.open(abort);
  ASSERT_TRUE(opened.format.has_value()) << opened.reason;
  const auto tone = Tone(*opened.format);
  ASSERT_TRUE(out.write(tone.data(), 4410, abort));
  stopServer();
  // A writer notices within its wait, instead of blocking on a server that is gone.
  bool failed = false;
  for (int i = 0; i < 50 && !failed; ++i)
    failed = !out.write(tone.data(), static_cast<std::size_t>(opened.format->rate), abort);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(out.open(abort).format.has_value());
  startServer();
  opened = out.open(abort);
  ASSERT_TRUE(opened.format.has_value()) << opened.reason;
  EXPECT_TRUE(out.write(tone.data(), 4410, abort));
}

// The server holds our stream two ways: role-based corking asks it to pause while a call plays, and
// a suspended sink stops taking sound. Neither may block the writer (which would stall the network
// reads behind it), and the sound comes back when the hold ends.
TEST_F(PulseOutputTest, AHoldByTheServerNeitherBlocksTheWriterNorOutlastsIt) {
  ASSERT_NE(pactl("load-module module-role-cork trigger_roles=phone cork_roles=music"), "");
  TPulseOutput out;
  out.setVolume(100);
  std::atomic<bool> abort{false};
  const TOutputOpen opened = out.open(abort);
  ASSERT_TRUE(opened.format.has_value()) << opened.reason;
  const auto tone = Tone(*opened.format);
  const auto frames = static_cast<std::size_t>(opened.format->rate);
  std::atomic<int> seconds{0};
  std::thread feeder([&] {
    while (!abort && out.write(tone.data(), frames, abort)) {
      ++seconds;
      std::this_thread::sleep_for(10ms);
    }
  });
  std::this_thread::sleep_for(1200ms);
  ASSERT_GT(sinkRms(), 0.3) << "the tone plays before any hold";

  struct THold {
    const char* name;
    std::function<void()> begin;
    std::function<void()> end;
  };
  QProcess call;
  const std::vector<THold> holds{
      {"role-based corking",
       [&] {
         // A "phone" stream of silence, as a call would be, for as long as the process runs.
         call.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("PULSE_SERVER=unix:%1 exec pacat --property=media.role=phone "
                                                          "--raw --format=s16le --channels=1 --rate=8000 </dev/zero")
                                               .arg(m_socket)});
         ASSERT_TRUE(call.waitForStarted(5000));
       },
       [&] {
         call.kill();
         call.waitForFinished(3000);
       }},
      {"suspended sink", [&] { pactl("suspend-sink velnortest 1"); }, [&] { pactl("suspend-sink velnortest 0"); }},
  };
  for (const THold& hold : holds) {
    hold.begin();
    bool held = false;
    for (int i = 0; i < 60 && !held; ++i) {
      std::this_thread::sleep_for(50ms);
      held = out.held();
    }
    EXPECT_TRUE(held) << hold.name;
    const int before = seconds;
    std::this_thread::sleep_for(1500ms);
    EXPECT_GE(seconds - before, 3) << hold.name << ": the writer was kept waiting while held";
    hold.end();
    bool released = false;
    for (int i = 0; i < 60 && !released; ++i) {
      std::this_thread::sleep_for(50ms);
      released = !out.held();
    }
    EXPECT_TRUE(released) << hold.name;
    std::this_thread::sleep_for(1000ms);
    EXPECT_GT(sinkRms(), 0.3) << hold.name << ": the tone plays again";
  }
  abort = true;
  feeder.join();
}

TEST_F(PulseOutputTest, WithoutAServerTheSystemOutputSaysSoQuickly) {
  stopServer();
  auto out = MakeSystemAudioOutput();
  std::atomic<bool> abort{false};
  const auto start = std::chrono::steady_clock::now();
  const TOutputOpen opened = out->open(abort);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // No server and, on a test machine, no sound card behind ALSA's default device either.
  if (!opened.format) {
    EXPECT_EQ(opened.error, EOutputError::NoDevice) << opened.reason;
  }
}

}  // namespace
}  // namespace player
