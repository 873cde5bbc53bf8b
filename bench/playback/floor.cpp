// The platform's floor in the playback benchmark: a frameless Qt Widgets window with one label and a
// PulseAudio stream that plays a tone made here, and nothing else: no network, no decoder, no tray,
// no bus. What any player built on these libraries pays before its own work; the program's memory
// and its time to sound are read against it.
#include <pulse/simple.h>

#include <QApplication>
#include <QLabel>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  // The sound starts before the window, as soon as the libraries are loaded: the earliest sound a
  // process linked like this can make.
  std::thread sound([] {
    const pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 2};
    // The program's own buffer: two seconds, asked for in three quarters of a second, 60 ms to start.
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), 2 * 44100 * 4, 44100 * 4 * 60 / 1000, 44100 * 4 * 3 / 4,
                              static_cast<std::uint32_t>(-1)};
    pa_simple* s =
        pa_simple_new(nullptr, "floor", PA_STREAM_PLAYBACK, nullptr, "floor", &format, nullptr, &attr, nullptr);
    if (!s) return;
    std::vector<std::int16_t> block(44100 / 4 * 2);
    double phase = 0;
    for (;;) {
      for (std::size_t i = 0; i < block.size(); i += 2) {
        block[i] = block[i + 1] = static_cast<std::int16_t>(8000 * std::sin(phase));
        phase += 2 * M_PI * 440 / 44100;
      }
      if (pa_simple_write(s, block.data(), block.size() * sizeof(block[0]), nullptr) < 0) break;
    }
    pa_simple_free(s);
  });
  sound.detach();
  QApplication app(argc, argv);
  QLabel label(QString::fromUtf8("正在播放"));
  label.setWindowFlags(Qt::FramelessWindowHint);
  label.resize(290, 145);
  label.show();
  return app.exec();
}
