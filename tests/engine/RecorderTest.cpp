// The recorder on its own, fed the packets of a real MP3 file as attempts would feed them.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>

#include "engine/Recorder.h"
#include "engine/StreamAttempt.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace player {
namespace {

namespace fs = std::filesystem;

// A few seconds of MP3 made with the ffmpeg program, opened as a demuxer would open a stream.
class TMp3Source {
 public:
  explicit TMp3Source(const std::string& path) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=3' -c:a libmp3lame -b:a 128k '" +
        path + "'";
    if (std::system(command.c_str()) != 0 || avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return;
    if (avformat_find_stream_info(ctx, nullptr) < 0) return;
    packet = av_packet_alloc();
  }
  ~TMp3Source() {
    av_packet_free(&packet);
    avformat_close_input(&ctx);
  }
  bool next() {
    av_packet_unref(packet);
    return av_read_frame(ctx, packet) >= 0;
  }
  AVFormatContext* ctx = nullptr;
  AVPacket* packet = nullptr;
};

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  return names;
}

// When the listener tunes to another station while recording, the attempt being aborted may still
// hand over a packet it had read: that packet is not the new station's and must not start a file in
// its folder.
TEST(Recorder, PacketsOfAStreamNoLongerPlayedAreNotRecorded) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  TMp3Source source((root / "tone.mp3").string());
  ASSERT_TRUE(source.packet) << "ffmpeg is needed to make the source";
  const AVStream& stream = *source.ctx->streams[0];
  {
    TRecorder recorder(std::make_shared<TEventPost>([](std::function<void()>) {}), 8 << 20);
    recorder.setCurrentEntry(1);
    recorder.setTarget(TRecordingTarget{(root / "A").string(), "A", 0});
    for (int i = 0; i < 10 && source.next(); ++i) recorder.feed(1, stream, *source.packet, "Old");
    // The next station: its entry, then its folder.
    recorder.setCurrentEntry(2);
    recorder.setTarget(TRecordingTarget{(root / "B").string(), "B", 0});
    ASSERT_TRUE(source.next());
    recorder.feed(1, stream, *source.packet, "Old");
    for (int i = 0; i < 10 && source.next(); ++i) recorder.feed(2, stream, *source.packet, "New");
  }
  EXPECT_EQ(Names(root / "A"), std::vector<std::string>{"Old (不完整).mp3"});
  EXPECT_EQ(Names(root / "B"), std::vector<std::string>{"New (不完整).mp3"});
}

}  // namespace
}  // namespace player
