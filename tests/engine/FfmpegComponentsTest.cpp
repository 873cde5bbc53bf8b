// The FFmpeg the player links: it can open every transport, container and codec a radio station uses, it
// really decodes each of them, and (the bundled build) it carries nothing else.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

const std::set<std::string> kProtocols = {"file", "tcp", "http", "https", "tls", "mmsh", "mmst", "hls", "crypto"};
const std::set<std::string> kDemuxers = {"asf",    "mp3", "aac", "ogg",      "flac", "hls",
                                         "mpegts", "mov", "wav", "matroska", "loas"};
const std::set<std::string> kDecoders = {"mp3float",  "mp2float",  "aac",       "aac_latm", "ac3",  "eac3",
                                         "wmav1",     "wmav2",     "wmapro",    "vorbis",   "opus", "flac",
                                         "pcm_s16le", "pcm_s24le", "pcm_f32le", "pcm_u8"};
const std::vector<AVCodecID> kParsedCodecs = {AV_CODEC_ID_MP3,      AV_CODEC_ID_MP2,  AV_CODEC_ID_AAC,
                                              AV_CODEC_ID_AAC_LATM, AV_CODEC_ID_AC3,  AV_CODEC_ID_EAC3,
                                              AV_CODEC_ID_VORBIS,   AV_CODEC_ID_OPUS, AV_CODEC_ID_FLAC};

std::set<std::string> InputProtocols() {
  std::set<std::string> names;
  void* opaque = nullptr;
  while (const char* name = avio_enum_protocols(&opaque, 0)) names.insert(name);
  return names;
}

TEST(FfmpegComponents, HasEverythingARadioNeeds) {
  auto protocols = InputProtocols();
  for (const auto& name : kProtocols) EXPECT_TRUE(protocols.count(name)) << "protocol " << name;
  for (const auto& name : kDemuxers) EXPECT_NE(av_find_input_format(name.c_str()), nullptr) << "demuxer " << name;
  for (const auto& name : kDecoders) {
    EXPECT_NE(avcodec_find_decoder_by_name(name.c_str()), nullptr) << "decoder " << name;
  }
  // What the engine asks for is a codec id, not a decoder name.
  for (AVCodecID id : kParsedCodecs) {
    EXPECT_NE(avcodec_find_decoder(id), nullptr) << "decoder for " << avcodec_get_name(id);
    AVCodecParserContext* parser = av_parser_init(id);
    EXPECT_NE(parser, nullptr) << "parser for " << avcodec_get_name(id);
    av_parser_close(parser);
  }
}

#ifdef VELNOR_FFMPEG_BUNDLED
// By the first of a demuxer's names ("mov" for "mov,mp4,m4a,...").
std::set<std::string> Demuxers() {
  std::set<std::string> names;
  void* opaque = nullptr;
  while (const AVInputFormat* f = av_demuxer_iterate(&opaque)) {
    std::string name = f->name;
    names.insert(name.substr(0, name.find(',')));
  }
  return names;
}

std::set<std::string> Decoders() {
  std::set<std::string> names;
  void* opaque = nullptr;
  while (const AVCodec* c = av_codec_iterate(&opaque))
    if (av_codec_is_decoder(c)) names.insert(c->name);
  return names;
}

// Exactly the list: a configure change that drags in more (or an encoder, another muxer) shows up here.
TEST(FfmpegComponents, BundledBuildCarriesNothingElse) {
  EXPECT_EQ(InputProtocols(), kProtocols);
  EXPECT_EQ(Demuxers(), kDemuxers);
  EXPECT_EQ(Decoders(), kDecoders);
  void* opaque = nullptr;
  while (const AVCodec* c = av_codec_iterate(&opaque)) {
    EXPECT_FALSE(av_codec_is_encoder(c)) << "encoder " << c->name;
  }
  // Recording writes each codec's plain container and nothing else.
  std::set<std::string> muxers;
  opaque = nullptr;
  while (const AVOutputFormat* f = av_muxer_iterate(&opaque)) muxers.insert(f->name);
  EXPECT_EQ(muxers, (std::set<std::string>{"mp3", "adts", "ogg", "opus"}));
  opaque = nullptr;
  while (const AVBitStreamFilter* f = av_bsf_iterate(&opaque)) {
    EXPECT_STREQ(f->name, "null") << "bitstream filter " << f->name;
  }
  EXPECT_EQ(std::string(avutil_license()), "LGPL version 2.1 or later");
}
#endif

// --- decoding real files ------------------------------------------------------------------------

constexpr int kOutRate = 48000;
constexpr double kSeconds = 2.0;
constexpr double kTone = 440.0;

struct DecodeResult {
  std::string error;
  std::string demuxer;
  std::string decoder;
  int64_t frames = 0;         // per channel, after resampling to kOutRate
  std::vector<int16_t> left;  // channel 0 at kOutRate
};

// What the engine does: demux, decode, resample to interleaved S16 stereo for the sound server.
DecodeResult Decode(const std::string& path) {
  av_log_set_level(AV_LOG_ERROR);
  DecodeResult r;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  std::vector<int16_t> out;

  auto drain = [&](const uint8_t** in, int count) {
    int room = swr_get_out_samples(swr, count);
    if (room <= 0) return room;
    out.resize(size_t(room) * 2);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    int got = swr_convert(swr, &dst, room, in, count);
    for (int i = 0; i < got; ++i) r.left.push_back(out[size_t(i) * 2]);
    if (got > 0) r.frames += got;
    return got;
  };

  int stream = -1;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
    r.error = "open failed";
  } else if (avformat_find_stream_info(fmt, nullptr) < 0) {
    r.error = "no stream info";
  } else if ((stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)) < 0) {
    r.error = "no audio stream or no decoder";
  } else {
    r.demuxer = fmt->iformat->name;
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    dec = avcodec_alloc_context3(codec);
    if (!codec || avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) < 0 ||
        avcodec_open2(dec, codec, nullptr) < 0) {
      r.error = "decoder did not open";
    } else {
      r.decoder = codec->name;
      if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kOutRate, &dec->ch_layout, dec->sample_fmt,
                              dec->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr) < 0) {
        r.error = "resampler did not open";
      }
    }
  }
  auto receive = [&] {
    while (avcodec_receive_frame(dec, frame) >= 0) {
      drain(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      av_frame_unref(frame);
    }
  };
  if (r.error.empty()) {
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0) receive();
      av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    receive();
    while (drain(nullptr, 0) > 0) {
    }
  }
  swr_free(&swr);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  return r;
}

// Frequency from the rising zero crossings of the middle second, away from encoder ramp-up and padding.
double ToneFrequency(const std::vector<int16_t>& samples) {
  size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  }
  if (crossings < 2) return 0;
  return double(crossings - 1) * kOutRate / double(last - first);
}

struct Case {
  const char* label;
  const char* encode;  // ffmpeg CLI output options
  const char* file;
  const char* demuxer;  // name prefixes
  const char* decoder;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class FfmpegDecodes : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/velnor-ffmpeg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }
  static std::string dir;
};
std::string FfmpegDecodes::dir;

// A 440 Hz tone of kSeconds, made by Debian's ffmpeg program, then read back through the linked libraries.
TEST_P(FfmpegDecodes, ToneComesBackWithItsLengthAndPitch) {
  const Case& c = GetParam();
  std::string path = dir + "/" + c.file;
  std::string cmd = std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=") +
                    std::to_string(int(kTone)) + ":sample_rate=44100:duration=" + std::to_string(kSeconds) + " -ac 2 " +
                    c.encode + " " + path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the ffmpeg program (Debian package ffmpeg) could not make: " << cmd;

  DecodeResult r = Decode(path);
  ASSERT_EQ(r.error, "") << c.label;
  EXPECT_EQ(r.demuxer.rfind(c.demuxer, 0), 0u) << "demuxed by " << r.demuxer;
  // Debian's full build prefers the fixed-point MPEG audio decoders, the lean one has only the float ones.
  EXPECT_EQ(r.decoder.rfind(c.decoder, 0), 0u) << "decoded by " << r.decoder;
  // Encoders add priming and padding that not every container trims: allow a few frames either way.
  EXPECT_NEAR(double(r.frames) / kOutRate, kSeconds, 0.08) << r.frames << " frames";
  EXPECT_NEAR(ToneFrequency(r.left), kTone, 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Radio, FfmpegDecodes,
    ::testing::Values(Case{"mp3", "-c:a libmp3lame -b:a 128k", "tone.mp3", "mp3", "mp3"},
                      Case{"mp2", "-c:a mp2 -b:a 192k", "tone.mp2", "mp3", "mp2"},
                      Case{"aac_adts", "-c:a aac -b:a 96k", "tone.aac", "aac", "aac"},
                      Case{"aac_mp4", "-c:a aac -b:a 96k", "tone.m4a", "mov", "aac"},
                      Case{"aac_mpegts", "-c:a aac -b:a 96k -f mpegts", "tone.ts", "mpegts", "aac"},
                      Case{"vorbis_ogg", "-c:a libvorbis -q:a 3", "tone.ogg", "ogg", "vorbis"},
                      Case{"opus_ogg", "-c:a libopus -b:a 64k", "tone.opus", "ogg", "opus"},
                      Case{"flac", "-c:a flac", "tone.flac", "flac", "flac"},
                      Case{"wma_asf", "-c:a wmav2 -b:a 128k", "tone.wma", "asf", "wmav2"},
                      Case{"wav_s16", "-c:a pcm_s16le", "tone.wav", "wav", "pcm_s16le"},
                      Case{"opus_webm", "-c:a libopus -b:a 64k -f webm", "tone.webm", "matroska", "opus"},
                      Case{"vorbis_mka", "-c:a libvorbis -q:a 3 -f matroska", "tone.mka", "matroska", "vorbis"},
                      Case{"ac3_mpegts", "-c:a ac3 -b:a 192k -f mpegts", "ac3.ts", "mpegts", "ac3"},
                      Case{"eac3_mpegts", "-c:a eac3 -b:a 192k -f mpegts", "eac3.ts", "mpegts", "eac3"},
                      Case{"aac_loas", "-c:a aac -b:a 96k -f latm", "tone.latm", "loas", "aac_latm"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
