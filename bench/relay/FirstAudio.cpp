// First audio of one address through the real engine: from the moment the address is put to the
// moment the first decoded audio reaches the output. Prints one line: "<seconds>" or "none".
//   first_audio URL [TIMEOUT_S]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/NullOutput.h"
#include "engine/FfmpegBackend.h"
#include "player/WindowsMediaPlayer.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_audio URL [TIMEOUT_S]\n");
    return 2;
  }
  const int timeout = argc > 2 ? std::atoi(argv[2]) : 20;
  auto output = std::make_shared<bench::TNullOutput>();
  player::TFfmpegOptions options;
  options.output = output;
  player::TWindowsMediaPlayer player(std::make_unique<player::TFfmpegBackend>(options));
  QElapsedTimer clock;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (output->heard() || clock.elapsed() > timeout * 1000) app.quit();
  });
  poll.start(5);
  clock.start();
  const auto start = bench::TNullOutput::Clock::now();
  player.setURL(QString::fromUtf8(argv[1]).toStdU16String());
  app.exec();
  if (!output->heard()) {
    std::printf("none\n");
    return 1;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(output->firstAudio() - start).count());
  return 0;
}
