// One address through the real engine for a while, as the program would keep it on air (its
// deadlines, bounds and back-off), with the audio thrown away. Prints one line:
//   "<cpu s> <rss after 2 s kB> <peak rss kB> <rss at the end kB> <status>|<status>|..."
//   hostile_bench URL SECONDS
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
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
    std::fprintf(stderr, "usage: hostile_bench URL SECONDS\n");
    return 2;
  }
  const int seconds = std::atoi(argv[2]);
  player::TFfmpegOptions options;
  options.output = std::make_shared<bench::TNullOutput>();
  player::TWindowsMediaPlayer player(std::make_unique<player::TFfmpegBackend>(options));
  std::vector<std::string> statuses;
  long rssAfterStart = 0;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const std::string now = player::ToUtf8(player.status());
    if (statuses.empty() || statuses.back() != now) statuses.push_back(now);
    if (!rssAfterStart && clock.elapsed() >= 2000) rssAfterStart = StatusKb("VmRSS:");
    if (clock.elapsed() >= seconds * 1000) app.quit();
  });
  poll.start(100);
  player.setURL(QString::fromUtf8(argv[1]).toStdU16String());
  app.exec();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::string seen;
  for (const auto& s : statuses) seen += (seen.empty() ? "" : "|") + s;
  std::printf("%.2f %ld %ld %ld %s\n", cpu, rssAfterStart, StatusKb("VmHWM:"), StatusKb("VmRSS:"), seen.c_str());
  return 0;
}
