// Playback benchmark helper.
//   playback_bench serve MP3 PORT_FILE   streams MP3 in a loop at its bit rate from 127.0.0.1,
//                                         writes the port to PORT_FILE, runs until killed
//   playback_bench play URL SECONDS      plays URL through the player facade under a visible Qt
//                                         window, reading status and position once a second as
//                                         the program's display refresh does, then reports them

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "player/WindowsMediaPlayer.h"
#include "tests/player/StreamServer.h"

namespace {

int Serve(const char* mp3, const char* portFile) {
  std::ifstream in(mp3, std::ios::binary);
  player::testing::TStreamServerConfig config;
  config.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (config.body.empty()) {
    std::fprintf(stderr, "cannot read %s\n", mp3);
    return 1;
  }
  player::testing::TStreamServer server(config);
  std::ofstream(portFile) << server.port() << "\n";
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int Play(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  auto* status = new QLabel(&window);
  auto* position = new QLabel(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(status);
  layout->addWidget(position);
  window.resize(300, 120);
  window.show();

  player::TWindowsMediaPlayer mediaPlayer;
  mediaPlayer.setURL(QString::fromUtf8(argv[2]).toStdU16String());

  // The script stops this process from outside, so progress goes out line by line.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int ticks = 0;
  int playingTicks = 0;
  QTimer refresh;
  QObject::connect(&refresh, &QTimer::timeout, [&] {
    const auto text = QString::fromStdU16String(mediaPlayer.status());
    status->setText(text);
    position->setText(QString::fromStdU16String(mediaPlayer.controls.currentPositionString()));
    ++ticks;
    if (text == QStringLiteral(u"正在播放")) ++playingTicks;
    std::printf("facade: playing on %d of %d refreshes, position %s\n", playingTicks, ticks,
                position->text().toUtf8().constData());
  });
  refresh.start(1000);
  QTimer::singleShot(std::stoi(argv[3]) * 1000, &app, &QApplication::quit);
  app.exec();
  return playingTicks > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 4) return Serve(argv[2], argv[3]);
  if (mode == "play" && argc == 4) return Play(argc, argv);
  std::fprintf(stderr, "usage: %s serve MP3 PORT_FILE | play URL SECONDS\n", argv[0]);
  return 2;
}
