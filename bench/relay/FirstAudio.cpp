// First audio of one address through the real engine: from the moment the address is put to the
// moment the first decoded audio reaches the output. Prints one line: "<seconds>" or "none".
//   first_audio URL [TIMEOUT_S]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "player/FfmpegBackend.h"
#include "player/WindowsMediaPlayer.h"

namespace {

// Takes audio as it comes and notes when the first of it arrived.
class TFirstAudio final : public player::IAudioOutput {
 public:
  explicit TFirstAudio(const QElapsedTimer& clock) : m_clock(clock) {}
  player::TOutputOpen open(const std::atomic<bool>&) override { return {player::TPcmFormat{}, {}, {}}; }
  bool write(const std::uint8_t*, std::size_t frames, const std::atomic<bool>& abort) override {
    if (frames > 0 && m_at < 0) m_at = m_clock.nsecsElapsed();
    return !abort;
  }
  void discard() override {}
  void setVolume(int) override {}
  void setMute(bool) override {}
  std::uint64_t playedFrames() const override { return 0; }
  bool starved() const override { return false; }
  std::atomic<qint64> m_at{-1};

 private:
  const QElapsedTimer& m_clock;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_audio URL [TIMEOUT_S]\n");
    return 2;
  }
  const int timeout = argc > 2 ? std::atoi(argv[2]) : 20;
  QElapsedTimer clock;
  auto output = std::make_shared<TFirstAudio>(clock);
  player::TFfmpegOptions options;
  options.output = output;
  player::TWindowsMediaPlayer player(std::make_unique<player::TFfmpegBackend>(options));
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (output->m_at >= 0 || clock.elapsed() > timeout * 1000) app.quit();
  });
  poll.start(5);
  clock.start();
  player.setURL(QString::fromUtf8(argv[1]).toStdU16String());
  app.exec();
  if (output->m_at < 0) {
    std::printf("none\n");
    return 1;
  }
  std::printf("%.3f\n", static_cast<double>(output->m_at) / 1e9);
  return 0;
}
