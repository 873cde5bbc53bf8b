// What one HTTP reply is: the stream itself, handed to the demuxer from its first bytes on, or a
// playlist, read whole and bounded here, whose addresses the attempt follows next.
#include "engine/StreamAttempt.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "engine/Playlist.h"
#include "engine/TlsCheck.h"

namespace player {

namespace {

// The first request of an MMS-over-HTTP client, as servers of that protocol expect it.
constexpr char kMmsUserAgent[] = "NSPlayer/7.10.0.3059";
constexpr char kMmsDescribeHeaders[] =
    "Pragma: no-cache,rate=1.000000,stream-time=0,stream-offset=0:0,request-context=1,max-duration=0\r\n"
    "Pragma: xClientGUID={c77e7400-738a-11d2-9add-0020af0a3278}\r\n";
constexpr int kSniffBytes = 4096;

bool IsHls(const std::string& body) {
  std::size_t i = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
  return body.compare(i, 7, "#EXTM3U") == 0 && body.find("#EXT-X-", i) != std::string::npos;
}

// Audio is full of bytes no text has; a playlist has none of them.
bool LooksLikeText(std::string_view bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f;
  });
}

// A reply that points onward instead of carrying audio starts as text of one of these kinds.
bool LooksLikePlaylist(const std::string& prefix, const std::string& mime) {
  std::size_t i = 0;
  if (prefix.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < prefix.size() && std::isspace(static_cast<unsigned char>(prefix[i]))) ++i;
  std::string head = prefix.substr(i, 16);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* start : {"[playlist]", "#extm3u", "<asx", "[reference]", "http://", "https://", "mms://", "mmsh://",
                            "<?xml", "<playlist"}) {
    if (head.compare(0, std::strlen(start), start) == 0) return true;
  }
  // The type alone does not make a playlist: stations send audio as text/plain, and reading it whole
  // as a playlist would hold a low-rate stream back for tens of seconds.
  if (!LooksLikeText(prefix)) return false;
  for (const char* type :
       {"audio/x-scpls", "audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl", "application/vnd.apple.mpegurl",
        "video/x-ms-asx", "audio/x-ms-wax", "application/xspf+xml", "text/"}) {
    if (mime.compare(0, std::strlen(type), type) == 0) return true;
  }
  return false;
}

std::string OptionString(void* object, const char* name) {
  std::uint8_t* value = nullptr;
  if (!object || av_opt_get(object, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || !value) return {};
  std::string result(reinterpret_cast<char*>(value));
  av_free(value);
  return result;
}

// A header line of the reply to an MMS-over-HTTP request: false when it shows that the server
// answers in something else (another content type, or the ICY headers of a web radio server).
bool SpeaksMms(std::string_view line) {
  std::string lower(line.substr(0, 64));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.starts_with("icy-")) return false;
  if (!lower.starts_with("content-type:")) return true;
  std::string_view type(lower);
  type.remove_prefix(13);
  while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
  for (const char* mms : {"application/vnd.ms.wms-hdr.asfv1", "application/x-mms-framed", "application/octet-stream"}) {
    if (type.starts_with(mms)) return true;
  }
  return false;
}

// Reads on until `body` holds one byte more than `bound`, or the reply ends.
void ReadRest(AVIOContext* http, std::string& body, std::size_t bound) {
  if (body.size() > bound) return;
  std::string rest(bound + 1 - body.size(), '\0');
  const int rc = avio_read(http, reinterpret_cast<std::uint8_t*>(rest.data()), static_cast<int>(rest.size()));
  if (rc > 0) body.append(rest.data(), static_cast<std::size_t>(rc));
}

}  // namespace

int TStreamAttempt::openHttp(const std::string& url, int depth, std::unique_ptr<TInput>& input,
                             std::vector<std::string>& onward, bool* mmsProbe) {
  auto in = std::make_unique<TInput>();
  int rc = awaitHttpReply(url, *in, mmsProbe);
  if (rc < 0) return rc;
  std::string body(kSniffBytes, '\0');
  rc = avio_read_partial(in->http, reinterpret_cast<std::uint8_t*>(body.data()), kSniffBytes);
  if (rc <= 0) {
    if (const int status = m_abort || m_boundBroken ? 0 : icyStatus(url); status >= 400) {
      // SHOUTcast v1 sends "ICY 400 Server Full" only when it is full: a server that cannot serve
      // now, as a 503 is.
      m_reply.httpStatus = status == 400 ? 503 : status;
      return AVERROR_INVALIDDATA;
    }
    return rc == 0 ? AVERROR_EOF : rc;
  }
  body.resize(static_cast<std::size_t>(rc));
  const std::string mime = OptionString(in->http, "mime_type");
  if (LooksLikePlaylist(body, mime)) {
    rc = readPlaylist(*in, url, depth, mime, body, onward);
    if (rc < 0) return rc;
  }
  return replayReply(std::move(in), std::move(body), url, input);
}

// The request and the reply's head, observed; with `mmsProbe`, a server that answers in MMS framing
// is told apart here.
int TStreamAttempt::awaitHttpReply(const std::string& url, TInput& in, bool* mmsProbe) {
  beginReply();
  AVIOInterruptCB interrupt{&TStreamAttempt::interruptCallback, this};
  AVDictionary* opts = networkOptions();
  // A playlist's server may hand out the cookie its streams ask for.
  if (const std::string cookies = cookiesFor(url); !cookies.empty()) av_dict_set(&opts, "cookies", cookies.c_str(), 0);
  if (mmsProbe) {
    av_dict_set(&opts, "user_agent", kMmsUserAgent, 0);
    av_dict_set(&opts, "headers", kMmsDescribeHeaders, 0);
  }
  m_headChecks = 0;
  const std::string target = libraryUrl(url, &opts);
  const int rc = avio_open2(&in.http, target.c_str(), AVIO_FLAG_READ, &interrupt, &opts);
  m_headChecks = -1;
  av_dict_free(&opts);
  if (rc == AVERROR(EIO) && !m_abort) m_reply.certificateRefused = CertificateRefused(url, interrupt, m_shared.limits);
  observeOpen(rc, url);
  if (rc < 0 && m_reply.timedOut && !m_reply.answered && !m_abort) m_reply.answered = answersInSomethingElse(url);
  if (rc < 0) return rc;
  m_countedIO = in.http;
  // What the server set goes with every later request of the attempt, HLS segments and keys included.
  if (const std::string cookies = OptionString(in.http, "cookies"); !cookies.empty()) {
    const std::string location = OptionString(in.http, "location");
    keepCookies(location.empty() ? url : location, cookies);
  }
  if (mmsProbe) {
    const std::string mime = OptionString(in.http, "mime_type");
    if (!mime.empty() && SpeaksMms("content-type: " + mime)) {
      *mmsProbe = true;
      return AVERROR(EPROTO);
    }
  }
  return 0;
}

int TStreamAttempt::readPlaylist(TInput& in, const std::string& url, int depth, const std::string& mime,
                                 std::string& body, std::vector<std::string>& onward) {
  // Small enough to take whole; one byte more than the parser accepts tells it when it is not. An
  // HLS playlist may be longer than the others, and is taken whole as well, so that a master
  // playlist is read, bounded and chosen from here before the HLS demuxer sees anything of it.
  const bool hls = IsHls(body);
  const std::size_t bound = hls ? static_cast<std::size_t>(m_shared.limits.hlsPlaylistBytes) : kMaxPlaylistBytes;
  ReadRest(in.http, body, bound);
  std::string base = OptionString(in.http, "location");
  if (base.empty()) base = url;
  if (hls && body.size() > bound) {
    m_boundBroken = true;
    return AVERROR_INVALIDDATA;
  }
  if (hls) {
    const THlsChoice choice = ChooseHlsRendition(body, base);
    // A live station's playlist brings a new segment about every target duration; until then the
    // demuxer has nothing to read, and that wait is no stall.
    m_readSlack = std::chrono::seconds(choice.targetSeconds);
    m_finite = !choice.master && body.find("#EXT-X-ENDLIST") != std::string::npos;
    if (choice.master) {
      if (depth >= m_shared.limits.playlistDepth || choice.url.empty()) {
        m_boundBroken = true;
        return AVERROR_INVALIDDATA;
      }
      onward = {choice.url};
      return AVERROR_INVALIDDATA;
    }
  }
  const TPlaylist playlist = ParsePlaylist(body, mime, base);
  if (playlist.kind == EPlaylistKind::None || playlist.kind == EPlaylistKind::Hls) return 0;
  if (depth >= m_shared.limits.playlistDepth || playlist.entries.empty()) {
    m_boundBroken = true;
    return AVERROR_INVALIDDATA;
  }
  // A few entries are tried in turn: stations list spare servers after the first.
  const std::size_t tried = std::min<std::size_t>(playlist.entries.size(), 3);
  onward.assign(playlist.entries.begin(), playlist.entries.begin() + static_cast<std::ptrdiff_t>(tried));
  return AVERROR_INVALIDDATA;
}

int TStreamAttempt::replayReply(std::unique_ptr<TInput> in, std::string body, const std::string& url,
                                std::unique_ptr<TInput>& input) {
  in->prefix = std::move(body);
  constexpr int kBufferSize = 32 * 1024;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
  if (!buffer) return AVERROR(ENOMEM);
  in->replay = avio_alloc_context(buffer, kBufferSize, 0, in.get(), &TInput::read, nullptr, nullptr);
  if (!in->replay) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  in->replay->seekable = 0;
  input = std::move(in);
  const std::string location = OptionString(input->http, "location");
  const int rc = openDemuxer(location.empty() ? url : location, input);
  if (rc < 0) input.reset();
  return rc;
}

}  // namespace player
