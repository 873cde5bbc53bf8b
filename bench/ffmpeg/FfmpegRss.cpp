// Resident memory of the linked FFmpeg as the engine uses it: network set up, a file opened, probed and
// decoded to the end. Prints "<stage> rss_kb hwm_kb shared_objects" per stage, so the bundled lean build
// and Debian's shared libraries can be compared (run.sh).

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Takes its figures from the kernel's view of this process under /proc/self, so they cover the
// libraries as well as the heap. A file that cannot be opened leaves its figures at 0 instead of
// stopping the run.
void Report(const char* stage) {
  long rss = 0, hwm = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      // Each line is tried against both patterns: sscanf leaves its target alone when the label
      // differs, so a value once found survives the lines after it.
      std::sscanf(line, "VmRSS: %ld", &rss);
      std::sscanf(line, "VmHWM: %ld", &hwm);
    }
    std::fclose(f);
  }
  std::set<std::string> objects;
  if (FILE* f = std::fopen("/proc/self/maps", "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
      const char* path = std::strchr(line, '/');
      // A library is mapped in several segments, one line each with the same path, and the set
      // counts it once.
      if (path && std::strstr(path, ".so")) objects.insert(path);
    }
    std::fclose(f);
  }
  std::printf("%s %ld %ld %zu\n", stage, rss, hwm, objects.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <audio file or URL>\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  Report("start");
  avformat_network_init();
  Report("network_init");
  AVFormatContext* fmt = nullptr;
  // The order matters: a failed open leaves fmt null, and the short circuit then keeps the probe
  // from touching it.
  if (avformat_open_input(&fmt, argv[1], nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* codec = stream < 0 ? nullptr : avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  if (!codec || avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) < 0 ||
      avcodec_open2(dec, codec, nullptr) < 0) {
    std::fprintf(stderr, "no decoder for %s\n", argv[1]);
    return 1;
  }
  Report("opened");
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    // Packets of other streams are read and dropped. The decoder is drained after each packet, so
    // its output does not pile up.
    if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0) {
      while (avcodec_receive_frame(dec, frame) >= 0) av_frame_unref(frame);
    }
    av_packet_unref(pkt);
  }
  // Measured before anything is freed, so the decoder and demuxer still count.
  Report("decoded");
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  avformat_network_deinit();
  return 0;
}
