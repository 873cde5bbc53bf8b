// The playing half of an attempt: decode, resample to the output's format, hand over.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "engine/Recorder.h"
#include "engine/StreamAttempt.h"
#include "engine/StreamText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace player {

namespace {

using namespace std::chrono_literals;

// What a radio stream can sensibly declare. Everything the engine sizes is sized from these, so a
// head that declares 1 Hz, 255 channels or a frame of millions of samples ends the attempt instead.
constexpr int kMinRate = 4'000;
constexpr int kMaxRate = 384'000;
constexpr int kMaxChannels = 8;
constexpr int kMaxFrameSamples = 1 << 17;
// Output frames per conversion step: what one decoded frame costs in output buffer, whatever the
// ratio of the rates.
constexpr int kConvertFrames = 4096;
// How far into an ICY stream its first title block may come.
constexpr std::int64_t kIcyFirstBlockBytes = 64 << 10;

bool SaneFormat(int rate, int channels) {
  return rate >= kMinRate && rate <= kMaxRate && channels >= 0 && channels <= kMaxChannels;
}

// The audio streams' declared formats, before the decoders and the resampler are sized from them.
// Unset values (0) are left to the decoded frames, which are checked on their own.
bool SaneDeclaredFormats(const AVFormatContext& ctx) {
  for (unsigned i = 0; i < ctx.nb_streams; ++i) {
    const AVCodecParameters& par = *ctx.streams[i]->codecpar;
    if (par.codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (par.sample_rate != 0 && !SaneFormat(par.sample_rate, par.ch_layout.nb_channels)) return false;
    if (par.ch_layout.nb_channels < 0 || par.ch_layout.nb_channels > kMaxChannels) return false;
    if (par.frame_size < 0 || par.frame_size > kMaxFrameSamples) return false;
  }
  return true;
}

// A lone PCM stream whose head names its rate and channels: there is nothing left to learn from its
// packets. Probing them anyway waits for up to the probe size of them, which at a low rate in large
// blocks takes longer than the first sound may.
bool DeclaredInFull(const AVFormatContext& ctx) {
  if (ctx.nb_streams != 1) return false;
  const AVCodecParameters& par = *ctx.streams[0]->codecpar;
  return par.codec_type == AVMEDIA_TYPE_AUDIO && par.codec_id >= AV_CODEC_ID_PCM_S16LE &&
         par.codec_id < AV_CODEC_ID_ADPCM_IMA_QT && par.sample_rate > 0 && par.ch_layout.nb_channels > 0;
}

bool SaneFrame(const AVFrame& frame) {
  return SaneFormat(frame.sample_rate, frame.ch_layout.nb_channels) && frame.nb_samples >= 0 &&
         frame.nb_samples <= kMaxFrameSamples && frame.format >= 0;
}

struct TDecoder {
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // What the resampler was set up for; a stream may change format mid-way (a new ASF header, an
  // HLS variant), and the resampler is rebuilt then.
  int inRate = 0;
  int inFormat = -1;
  AVChannelLayout inLayout{};
  std::vector<std::uint8_t> out;

  ~TDecoder() {
    av_channel_layout_uninit(&inLayout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
  }
};

bool SetUpResampler(TDecoder& d, const AVFrame& frame, const TPcmFormat& out) {
  AVChannelLayout layout{};
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels == 0)
    av_channel_layout_default(&layout, std::max(frame.ch_layout.nb_channels, 1));
  else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0)
    return false;
  if (d.swr && d.inRate == frame.sample_rate && d.inFormat == frame.format &&
      av_channel_layout_compare(&layout, &d.inLayout) == 0) {
    av_channel_layout_uninit(&layout);
    return true;
  }
  swr_free(&d.swr);
  AVChannelLayout outLayout{};
  av_channel_layout_default(&outLayout, out.channels);
  const int rc = swr_alloc_set_opts2(&d.swr, &outLayout, out.isFloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16, out.rate,
                                     &layout, static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  av_channel_layout_uninit(&outLayout);
  av_channel_layout_uninit(&d.inLayout);
  d.inLayout = layout;
  d.inRate = frame.sample_rate;
  d.inFormat = frame.format;
  return rc >= 0 && swr_init(d.swr) >= 0;
}

// ConvertAndWrite's answer when the output stopped taking sound; nothing of FFmpeg's returns it there.
constexpr int kOutputStopped = AVERROR_EXTERNAL;

// Hands a decoded frame to the output in steps of at most kConvertFrames output frames, so that the
// buffer does not grow with the ratio of the rates. Returns 0 or the error that ends the attempt;
// `written` counts the frames the output took.
int ConvertAndWrite(TDecoder& d, const AVFrame& frame, const TPcmFormat& out, IAudioOutput& output,
                    const std::atomic<bool>& abort, std::size_t& written) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int channels = std::max(frame.ch_layout.nb_channels, 1);
  const std::size_t sampleBytes = static_cast<std::size_t>(av_get_bytes_per_sample(format));
  const int step = std::max(1, static_cast<int>(std::int64_t{kConvertFrames} * frame.sample_rate / out.rate));
  const std::uint8_t* planes[kMaxChannels] = {};
  written = 0;
  for (int done = 0, n = 0; done < frame.nb_samples; done += n) {
    n = std::min(step, frame.nb_samples - done);
    for (int p = 0; p < (planar ? channels : 1); ++p)
      planes[p] = frame.extended_data[p] +
                  static_cast<std::size_t>(done) * sampleBytes * static_cast<std::size_t>(planar ? 1 : channels);
    const int capacity = swr_get_out_samples(d.swr, n);
    if (capacity < 0) return AVERROR_INVALIDDATA;
    d.out.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(out.bytesPerFrame()));
    std::uint8_t* dst = d.out.data();
    const int frames = swr_convert(d.swr, &dst, capacity, planes, n);
    if (frames < 0) return AVERROR_INVALIDDATA;
    if (frames > 0 && !output.write(d.out.data(), static_cast<std::size_t>(frames), abort))
      return abort ? AVERROR_EXIT : kOutputStopped;
    written += static_cast<std::size_t>(frames);
  }
  return 0;
}

// Whether the server answered as an ICY (Shoutcast, Icecast) station, whose titles come in blocks
// between the audio bytes. FFmpeg keeps the block interval to itself; the other icy- headers show.
bool SpeaksIcy(AVIOContext* http) {
  std::uint8_t* value = nullptr;
  if (!http || av_opt_get(http, "icy_metadata_headers", AV_OPT_SEARCH_CHILDREN, &value) < 0 || !value) return false;
  const bool icy = *value != 0;
  av_free(value);
  return icy;
}

}  // namespace

int TStreamAttempt::play(TInput& input) {
  AVFormatContext* ctx = input.ctx;
  if (!SaneDeclaredFormats(*ctx)) return AVERROR_INVALIDDATA;
  int rc = DeclaredInFull(*ctx) ? 0 : avformat_find_stream_info(ctx, nullptr);
  if (rc < 0) return rc;
  if (!SaneDeclaredFormats(*ctx)) return AVERROR_INVALIDDATA;
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index < 0 || !codec) return index < 0 ? index : AVERROR_DECODER_NOT_FOUND;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (static_cast<int>(i) != index) ctx->streams[i]->discard = AVDISCARD_ALL;
  }

  TDecoder d;
  d.codec = avcodec_alloc_context3(codec);
  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (!d.codec || !d.packet || !d.frame) return AVERROR(ENOMEM);
  if ((rc = avcodec_parameters_to_context(d.codec, ctx->streams[index]->codecpar)) < 0) return rc;
  d.codec->thread_count = 1;
  if ((rc = avcodec_open2(d.codec, codec, nullptr)) < 0) return rc;
  // What the decoder took from the stream's own head (FLAC's STREAMINFO, Vorbis' identification).
  if (d.codec->sample_rate != 0 && !SaneFormat(d.codec->sample_rate, d.codec->ch_layout.nb_channels))
    return AVERROR_INVALIDDATA;

  const TOutputOpen opened = m_shared.output->open(m_abort);
  if (m_abort) return AVERROR_EXIT;
  if (!opened.format) {
    m_outputError = opened.error == EOutputError::NoResources ? EEngineError::ResourceUnavailable
                                                              : EEngineError::AudioOutputInitFailed;
    return AVERROR_EXTERNAL;
  }
  const TPcmFormat out = *opened.format;
  m_outputRate = out.rate;
  const TEntryId entry = m_entry;
  report([entry](IPlayerEvents& e) { e.onFileLoaded(entry); });
  updateTitle(input, index);
  const bool icy = SpeaksIcy(input.http);

  double decodedSeconds = 0;
  std::uint64_t framesWritten = 0;
  auto nextTitleCheck = std::chrono::steady_clock::now() + 1s;
  auto nextHeldCheck = std::chrono::steady_clock::now();
  bool reportedHeld = false;
  for (;;) {
    if (m_audioSeen) setDeadline(m_shared.limits.read);
    rc = av_read_frame(ctx, d.packet);
    if (rc == AVERROR_EOF && m_finite) awaitPlayedOut(framesWritten, out.rate);
    if (rc < 0) return rc;
    if (d.packet->stream_index != index) {
      av_packet_unref(d.packet);
      continue;
    }
    record(input, *d.packet, index, icy);
    rc = avcodec_send_packet(d.codec, d.packet);
    av_packet_unref(d.packet);
    // A damaged packet costs its own sound only; the read budget ends a stream that is all damage.
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) return rc;
    while (avcodec_receive_frame(d.codec, d.frame) >= 0) {
      if (!SaneFrame(*d.frame) || !SetUpResampler(d, *d.frame, out)) {
        av_frame_unref(d.frame);
        return AVERROR_INVALIDDATA;
      }
      std::size_t written = 0;
      rc = ConvertAndWrite(d, *d.frame, out, *m_shared.output, m_abort, written);
      decodedSeconds += static_cast<double>(d.frame->nb_samples) / d.frame->sample_rate;
      av_frame_unref(d.frame);
      if (rc == kOutputStopped) m_outputError = EEngineError::AudioOutputInitFailed;
      if (rc < 0) return rc;
      framesWritten += written;
      m_reads = 0;
      if (m_countedIO) m_bytesAtAudio = m_countedIO->bytes_read;
      m_cacheTime = decodedSeconds;
      if (written == 0) continue;
      if (!m_audioSeen) {
        m_audioSeen = true;
        m_heardFrom = std::chrono::steady_clock::now();
        m_playing = true;
        report([entry](IPlayerEvents& e) { e.onPlaybackRestart(entry); });
      }
    }
    if (const auto now = std::chrono::steady_clock::now(); now >= nextHeldCheck) {
      nextHeldCheck = now + 250ms;
      if (const bool held = m_shared.output->held(); held != reportedHeld) {
        reportedHeld = held;
        report([entry, held](IPlayerEvents& e) { e.onOutputHeld(entry, held); });
      }
    }
    if (std::chrono::steady_clock::now() >= nextTitleCheck) {
      nextTitleCheck = std::chrono::steady_clock::now() + 1s;
      updateTitle(input, index);
    }
  }
}

void TStreamAttempt::awaitPlayedOut(std::uint64_t frames, int rate) {
  const std::uint64_t played = m_shared.output->playedFrames();
  const auto left = std::chrono::milliseconds(frames > played ? (frames - played) * 1000 / rate : 0);
  const auto until = std::chrono::steady_clock::now() + left + 2s;
  while (!m_abort && m_shared.output->playedFrames() < frames && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
}

namespace {

// A comment's value in a chained Ogg stream: FFmpeg's Opus reader adds each link's comments to the
// earlier ones ("First;Second") where its Vorbis reader replaces them; the new link's part is what
// follows the value seen before.
std::string NewPart(const char* now, std::string& before) {
  std::string_view value(now);
  if (!before.empty() && value.size() > before.size() + 1 && value.starts_with(before) && value[before.size()] == ';')
    value.remove_prefix(before.size() + 1);
  before = now;
  return std::string(value);
}

}  // namespace

// A container's own title: Vorbis and Opus comments (an Ogg stream's, renewed with each chained
// stream), ASF's header, ID3. Artist and title are separate there; a listener reads them as ICY
// stations send them, "Artist - Title".
std::string TStreamAttempt::containerTitle(const AVDictionary* metadata) {
  const AVDictionaryEntry* title = av_dict_get(metadata, "title", nullptr, 0);
  if (!title || !*title->value) return {};
  const std::string name = NewPart(title->value, m_rawTitle);
  const AVDictionaryEntry* artist = av_dict_get(metadata, "artist", nullptr, 0);
  if (!artist || !*artist->value) return name;
  return NewPart(artist->value, m_rawArtist) + " - " + name;
}

std::optional<std::string> TStreamAttempt::titleOf(TInput& input, const AVPacket& packet) {
  if (packet.pos >= 0) {
    while (!input.titleMarks.empty() && input.titleMarks.front().first <= packet.pos) {
      input.packetTitle = m_titleDecoder.toUtf8(input.titleMarks.front().second);
      input.titleMarks.pop_front();
    }
  }
  if (input.packetTitle) return input.packetTitle;
  // Streams without ICY blocks carry their titles in the container (Ogg comments, HLS ID3 tags); the
  // stream's own tags first: those are what a chained Ogg stream's next link renews.
  std::string raw;
  const AVFormatContext* ctx = input.ctx;
  for (const AVDictionary* tags : {ctx->streams[packet.stream_index]->metadata, ctx->metadata}) {
    if (const AVDictionaryEntry* t = av_dict_get(tags, "title", nullptr, 0); t && raw.empty()) raw = t->value;
  }
  if (raw != input.containerRaw) {
    // FFmpeg 5.1 joins each Ogg Opus link's comments to the ones before with ';' instead of
    // replacing them: the link's own title is what was added.
    const bool joined = !input.containerRaw.empty() && raw.size() > input.containerRaw.size() + 1 &&
                        raw.starts_with(input.containerRaw) && raw[input.containerRaw.size()] == ';';
    input.containerTitle = StreamTextToUtf8(joined ? raw.substr(input.containerRaw.size() + 1) : raw);
    input.containerRaw = std::move(raw);
  }
  return input.containerTitle;
}

void TStreamAttempt::record(TInput& input, const AVPacket& packet, int index, bool icy) {
  std::optional<std::string> title = titleOf(input, packet);
  if (!m_shared.recorder || !m_shared.recorder->active()) return;
  // An ICY station names its song in its first block, after at most its block interval (8 to 32 kB
  // in practice): what comes before it is left out rather than made a file of its own. One that
  // never names any (or names its songs in the container, as Ogg does) is recorded from there on.
  if (icy && !input.packetTitle && title->empty() && packet.pos >= 0 && packet.pos < kIcyFirstBlockBytes) return;
  m_shared.recorder->feed(m_entry, *input.ctx->streams[index], packet, title.value_or(std::string()));
}

void TStreamAttempt::updateTitle(TInput& input, int index) {
  std::string bytes;
  std::uint8_t* value = nullptr;
  if (input.http && av_opt_get(input.http, "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &value) >= 0 && value) {
    bytes = IcyTitleBytes(reinterpret_cast<const char*>(value));
    av_free(value);
  }
  if (bytes.empty() && input.ctx && index >= 0 && static_cast<unsigned>(index) < input.ctx->nb_streams)
    bytes = containerTitle(input.ctx->streams[index]->metadata);
  if (bytes.empty() && input.ctx) bytes = containerTitle(input.ctx->metadata);
  if (bytes == m_titleBytes) return;
  m_titleBytes = bytes;
  std::string title = m_titleDecoder.toUtf8(bytes);
  if (const std::optional<ETitleCharset> charset = m_titleDecoder.decided())
    m_shared.titleCharsets->set(m_url, *charset);
  std::lock_guard lock(m_titleMutex);
  m_title = std::move(title);
}

}  // namespace player
