// One live HLS address through the real engine for a long while, with the audio thrown away and
// counted. Prints one line:
//   "<audio s> <wall s> <worst shortfall s> <reconnects> <peak rss kB> <status>|<status>|..."
// where the shortfall is how far the audio that came in fell behind the wall clock since the first
// audio (a live station cannot run ahead, so a growing shortfall is sound that never came).
//   hls_soak URL SECONDS
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/NullOutput.h"
#include "engine/FfmpegBackend.h"
#include "player/WindowsMediaPlayer.h"

namespace {

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string word;
  while (in >> word) {
    if (word == key) {
      long kb = 0;
      in >> kb;
      return kb;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: hls_soak URL SECONDS\n");
    return 2;
  }
  const int seconds = std::atoi(argv[2]);
  auto output = std::make_shared<bench::TNullOutput>();
  player::TFfmpegOptions options;
  options.output = output;
  player::TWindowsMediaPlayer player(std::make_unique<player::TFfmpegBackend>(options));
  std::vector<std::string> statuses;
  int reconnects = 0;
  double firstAudioAt = -1, startAudio = 0, worst = 0;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const std::string now = player::ToUtf8(player.status());
    if (statuses.empty() || statuses.back() != now) {
      statuses.push_back(now);
      if (now == "正在重新连接...") ++reconnects;
    }
    const double wall = clock.elapsed() / 1000.0;
    const double audio = output->playedFrames() / 44100.0;
    if (firstAudioAt < 0 && audio > 0) {
      firstAudioAt = wall;
      startAudio = audio;
    } else if (firstAudioAt >= 0) {
      // The first burst brings the segments already on air; from then on audio keeps pace.
      worst = std::max(worst, (wall - firstAudioAt) - (audio - startAudio));
    }
    if (wall >= seconds) app.quit();
  });
  poll.start(100);
  player.setURL(QString::fromUtf8(argv[1]).toStdU16String());
  app.exec();
  std::string seen;
  for (const auto& s : statuses) seen += (seen.empty() ? "" : "|") + s;
  std::printf("%.1f %.1f %.2f %d %ld %s\n", output->playedFrames() / 44100.0, clock.elapsed() / 1000.0, worst,
              reconnects, StatusKb("VmHWM:"), seen.c_str());
  return 0;
}
