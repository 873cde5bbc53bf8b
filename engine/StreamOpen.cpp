// How an attempt reaches its stream: the first request and reply of each transport, the demuxer on
// top, what the HLS demuxer fetches on its own, and the status a failed open deserves. Every
// observation that decides a status belongs to the reply it came from.
#include "engine/StreamAttempt.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/Playlist.h"
#include "engine/StreamText.h"
#include "engine/TlsCheck.h"
#include "text/Url.h"

namespace player {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum ETransport { kMmsh = 0, kHttp = 1, kMmst = 2 };

// The first request of an MMS-over-HTTP client, as servers of that protocol expect it.
constexpr char kMmsUserAgent[] = "NSPlayer/7.10.0.3059";
constexpr char kMmsDescribeHeaders[] =
    "Pragma: no-cache,rate=1.000000,stream-time=0,stream-offset=0:0,request-context=1,max-duration=0\r\n"
    "Pragma: xClientGUID={c77e7400-738a-11d2-9add-0020af0a3278}\r\n";
constexpr int kSniffBytes = 4096;
constexpr char kNetworkProtocols[] = "http,https,tcp,tls,crypto,mmsh,mmst,httpproxy";

int InterruptCallback(void* opaque) { return static_cast<TStreamAttempt*>(opaque)->interruptCheck(); }

// The scheme of an address that has an authority ("name://"), lower-cased; empty for anything else.
std::string Scheme(const std::string& url) {
  const std::string scheme = text::SchemeOf(url);
  return url.compare(scheme.size(), 3, "://") == 0 ? scheme : std::string();
}

AVDictionary* NetworkOptions(const TEngineLimits& limits) {
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "user_agent", "Velnor/1.0", 0);
  av_dict_set(&opts, "icy", "1", 0);
  av_dict_set(&opts, "seekable", "0", 0);
  av_dict_set_int(&opts, "max_redirects", limits.maxRedirects, 0);
  SetTlsOptions(&opts, limits);
  return opts;
}

bool IsHls(const std::string& body) {
  std::size_t i = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
  return body.compare(i, 7, "#EXTM3U") == 0 && body.find("#EXT-X-", i) != std::string::npos;
}

// A reply that points onward instead of carrying audio starts as text of one of these kinds.
bool LooksLikePlaylist(const std::string& prefix, const std::string& mime) {
  std::size_t i = 0;
  if (prefix.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < prefix.size() && std::isspace(static_cast<unsigned char>(prefix[i]))) ++i;
  std::string head = prefix.substr(i, 16);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* start :
       {"[playlist]", "#extm3u", "<asx", "[reference]", "http://", "https://", "mms://", "mmsh://", "<?xml"}) {
    if (head.compare(0, std::strlen(start), start) == 0) return true;
  }
  for (const char* type : {"audio/x-scpls", "audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl",
                           "application/vnd.apple.mpegurl", "video/x-ms-asx", "audio/x-ms-wax", "text/"}) {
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

// The HTTP status a failed open stands for, 0 when the failure was not a server's error reply.
int HttpStatusOf(int averror) {
  switch (averror) {
    case AVERROR_HTTP_BAD_REQUEST: return 400;
    case AVERROR_HTTP_UNAUTHORIZED: return 401;
    case AVERROR_HTTP_FORBIDDEN: return 403;
    case AVERROR_HTTP_NOT_FOUND: return 404;
    case AVERROR_HTTP_OTHER_4XX: return 400;  // a 4xx the library does not name: the address is wrong, whichever it was
    case AVERROR_HTTP_SERVER_ERROR:
      return 500;  // 500..599: full (503), or a proxy that cannot reach the station (502, 504)
    default: return 0;
  }
}

// Whether the address's host has an address at all. Asked only once an open has failed with the
// error FFmpeg's TCP layer gives for a name it cannot resolve, which its HTTP layer also gives for a
// reply it cannot follow (too many redirects).
bool HostResolves(const std::string& url) {
  if (url.find("://") == std::string::npos) return true;
  const std::optional<text::TUrl> u = text::SplitUrl(url);
  if (!u) return false;
  std::string host = u->host;
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (found) freeaddrinfo(found);
  return rc == 0;
}

bool IsConnectionError(int averror) {
  for (int e : {ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, ECONNRESET, EPIPE, EADDRNOTAVAIL}) {
    if (averror == AVERROR(e)) return true;
  }
  return false;
}

}  // namespace

void TStreamAttempt::resetObservations() {
  m_answered = false;
  m_httpStatus = 0;
  m_refused = false;
  m_noSuchHost = false;
  m_timedOut = false;
  m_closedEarly = false;
  m_certificateRefused = false;
  m_countedIO = nullptr;
}

void TStreamAttempt::observeOpen(int rc, const std::string& url) {
  if (rc >= 0) {
    m_answered = true;
  } else if (const int status = HttpStatusOf(rc)) {
    m_answered = true;
    m_httpStatus = status;
  } else if (rc == AVERROR(ECONNREFUSED)) {
    m_refused = true;
  } else if (rc == AVERROR(EIO) && !m_abort && !m_timedOut && !m_boundBroken) {
    if (HostResolves(url))
      m_answered = true;
    else
      m_noSuchHost = true;
  }
}

TEndFile TStreamAttempt::failure(int averror) const {
  TEndFile end{m_entry, EEndReason::Error, EEngineError::UnknownFormat, 0};
  if (m_certificateRefused) {
    end.error = EEngineError::CertificateRefused;
    return end;
  }
  const int status = HttpStatusOf(averror) ? HttpStatusOf(averror) : m_httpStatus;
  if (averror == AVERROR(EMFILE) || averror == AVERROR(ENFILE) || averror == AVERROR(ENOMEM) ||
      averror == AVERROR(ENOBUFS)) {
    end.error = EEngineError::ResourceUnavailable;  // no socket or memory to be had, whatever the server
  } else if (status >= 400) {
    // 4xx: the address is wrong; 5xx: the server is there but cannot serve now (full, or a proxy
    // without its station), which a listener meets as "cannot connect" and a retry may cure.
    end.error = EEngineError::LoadingFailed;
    end.httpStatus = status;
  } else if (!m_boundBroken && !m_answered &&
             (m_timedOut || m_refused || m_noSuchHost || m_closedEarly || IsConnectionError(averror) ||
              averror == AVERROR(EIO) || averror == AVERROR_EOF)) {
    end.error = EEngineError::LoadingFailed;  // nobody answered: cannot connect
  }
  return end;
}

int TStreamAttempt::openInput(const std::string& url, int depth, std::unique_ptr<TInput>& input) {
  const std::string scheme = Scheme(url);
  if (scheme == "mms") return openMms(url, depth, input);
  if (scheme == "http" || scheme == "https") return openHttp(url, depth, input);
  // Local files only as the address itself, never from a reply.
  if (scheme == "mmsh" || scheme == "mmst" || (scheme == "file" && depth == 0)) {
    resetObservations();
    return openDemuxer(url, input);
  }
  resetObservations();
  m_answered = depth > 0;  // a playlist that sent here answered, with an address nothing plays
  return AVERROR_PROTOCOL_NOT_FOUND;
}

// MMS over HTTP first; a web server that answers in anything else gets the same address over plain
// HTTP (Icecast, Shoutcast, HLS, a playlist); a web port that refuses leaves MMS over TCP on 1755.
// One address, one attempt, however many transports it takes.
int TStreamAttempt::openMms(const std::string& url, int depth, std::unique_ptr<TInput>& input) {
  const std::optional<text::TUrl> u = text::SplitUrl(url);
  if (!u) {
    resetObservations();
    return AVERROR(EINVAL);
  }
  const std::string authority = text::Authority(*u);
  const std::string& path = u->pathAndQuery;
  std::vector<int> order{kMmsh, kHttp, kMmst};
  const std::optional<int> remembered = m_shared.transports->get(url);
  if (remembered) {
    std::erase(order, *remembered);
    order.insert(order.begin(), *remembered);
  }
  int rc = AVERROR(EIO);
  bool webPortRefused = false;
  bool triedWeb = false;
  bool skipHttp = false;
  for (const int transport : order) {
    if (transport == kMmst && triedWeb && !webPortRefused) continue;
    if (transport != kMmst && webPortRefused) continue;
    resetObservations();
    if (transport == kMmst && triedWeb)
      setDeadline(m_shared.limits.shortAnswer);
    else
      setDeadline(m_shared.limits.answer);
    int worked = transport;
    if (transport == kHttp) {
      if (skipHttp) continue;
      rc = openHttp("http://" + authority + path, depth, input);
    } else if (transport == kMmsh) {
      // The MMS client's first request, made here: a server that answers it in anything but MMS
      // framing (a web radio server, a playlist) is played from that very answer, which saves a
      // connection; one that speaks MMS is handed to the MMS client.
      bool speaksMms = false;
      rc = openHttp("http://" + authority + path, depth, input, &speaksMms);
      if (rc >= 0) {
        worked = kHttp;
      } else if (speaksMms && !m_abort) {
        resetObservations();
        rc = openDemuxer("mmsh://" + authority + path, input);
      } else {
        skipHttp = m_answered;  // the same request without the MMS head would only be answered the same
      }
    } else {
      rc = openDemuxer("mmst://" + u->host + path, input);
      // A port that takes the connection but never completes the MMS handshake is, to a listener,
      // a server that cannot be reached.
      if (rc < 0 && !m_abort && !m_boundBroken) {
        m_answered = false;
        m_closedEarly = true;
      }
    }
    if (rc >= 0) {
      m_shared.transports->set(url, worked);
      return rc;
    }
    // What worked once is tried first only while it keeps working; the next attempt starts over.
    if (transport == remembered) m_shared.transports->forget(url);
    if (m_abort || m_noSuchHost || m_boundBroken || (m_timedOut && !m_answered)) return rc;
    if (transport != kMmst) {
      triedWeb = true;
      webPortRefused = webPortRefused || m_refused;
    }
  }
  return rc;
}

int TStreamAttempt::openHttp(const std::string& url, int depth, std::unique_ptr<TInput>& input, bool* mmsProbe) {
  resetObservations();
  auto in = std::make_unique<TInput>();
  AVIOInterruptCB interrupt{&InterruptCallback, this};
  AVDictionary* opts = NetworkOptions(m_shared.limits);
  if (mmsProbe) {
    av_dict_set(&opts, "user_agent", kMmsUserAgent, 0);
    av_dict_set(&opts, "headers", kMmsDescribeHeaders, 0);
  }
  m_headChecks = 0;
  int rc = avio_open2(&in->http, url.c_str(), AVIO_FLAG_READ, &interrupt, &opts);
  m_headChecks = -1;
  av_dict_free(&opts);
  if (rc == AVERROR(EIO) && !m_abort) m_certificateRefused = CertificateRefused(url, interrupt, m_shared.limits);
  observeOpen(rc, url);
  if (rc < 0 && m_timedOut && !m_answered && !m_abort && Scheme(url) == "http")
    m_answered = answersInSomethingElse(url);
  if (rc < 0) return rc;
  m_countedIO = in->http;
  if (mmsProbe) {
    const std::string mime = OptionString(in->http, "mime_type");
    if (!mime.empty() && SpeaksMms("content-type: " + mime)) {
      *mmsProbe = true;
      return AVERROR(EPROTO);
    }
  }

  std::string body(kSniffBytes, '\0');
  rc = avio_read_partial(in->http, reinterpret_cast<std::uint8_t*>(body.data()), kSniffBytes);
  if (rc <= 0) return rc == 0 ? AVERROR_EOF : rc;
  body.resize(static_cast<std::size_t>(rc));
  const std::string mime = OptionString(in->http, "mime_type");
  if (LooksLikePlaylist(body, mime)) {
    // Small enough to take whole; one byte more than the parser accepts tells it when it is not. An
    // HLS playlist may be longer than the others, and is taken whole as well, so that a master
    // playlist is read, bounded and chosen from here before the HLS demuxer sees anything of it.
    const bool hls = IsHls(body);
    const std::size_t bound = hls ? static_cast<std::size_t>(m_shared.limits.hlsPlaylistBytes) : kMaxPlaylistBytes;
    if (body.size() <= bound) {
      std::string rest(bound + 1 - body.size(), '\0');
      rc = avio_read(in->http, reinterpret_cast<std::uint8_t*>(rest.data()), static_cast<int>(rest.size()));
      if (rc > 0) body.append(rest.data(), static_cast<std::size_t>(rc));
    }
    std::string base = OptionString(in->http, "location");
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
      if (choice.master) {
        in.reset();
        if (depth >= m_shared.limits.playlistDepth || choice.url.empty()) {
          m_boundBroken = true;
          return AVERROR_INVALIDDATA;
        }
        setDeadline(m_shared.limits.answer);
        return openInput(choice.url, depth + 1, input);
      }
    }
    const TPlaylist playlist = ParsePlaylist(body, mime, base);
    if (playlist.kind != EPlaylistKind::None && playlist.kind != EPlaylistKind::Hls) {
      in.reset();
      if (depth >= m_shared.limits.playlistDepth || playlist.entries.empty()) {
        m_boundBroken = true;
        return AVERROR_INVALIDDATA;
      }
      // A few entries are tried in turn: stations list spare servers after the first.
      rc = AVERROR_INVALIDDATA;
      for (std::size_t i = 0; i < playlist.entries.size() && i < 3 && !m_abort; ++i) {
        setDeadline(m_shared.limits.answer);
        rc = openInput(playlist.entries[i], depth + 1, input);
        if (rc >= 0 || m_boundBroken) return rc;
      }
      return rc;
    }
  }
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
  rc = openDemuxer(location.empty() ? url : location, input);
  if (rc < 0) input.reset();
  return rc;
}

// A server that took the connection but gave no whole reply head in time either said nothing, sent a
// head too slowly, or sent something that is no HTTP at all. The library's HTTP client tells none of
// these apart, so the engine asks once more itself and looks at the first bytes: only the last is a
// server that answered (with something that does not play).
bool TStreamAttempt::answersInSomethingElse(const std::string& url) {
  constexpr auto kLook = 300ms;
  const std::optional<text::TUrl> u = text::SplitUrl(url);
  if (!u) return false;
  const std::string authority = text::HostAndPort(*u);
  const std::string& path = u->pathAndQuery;
  const std::string tcp = "tcp://" + authority;
  m_timedOut = false;
  setDeadline(kLook);
  AVIOInterruptCB interrupt{&InterruptCallback, this};
  AVIOContext* io = nullptr;
  if (avio_open2(&io, tcp.c_str(), AVIO_FLAG_READ_WRITE, &interrupt, nullptr) < 0) return false;
  const std::string request =
      "GET " + path + " HTTP/1.0\r\nHost: " + authority + "\r\nUser-Agent: Velnor/1.0\r\nIcy-MetaData: 1\r\n\r\n";
  avio_write(io, reinterpret_cast<const unsigned char*>(request.data()), static_cast<int>(request.size()));
  avio_flush(io);
  std::string first(8, '\0');
  std::size_t got = 0;
  while (got < first.size() && !m_timedOut && !m_abort) {
    const int n = avio_read_partial(io, reinterpret_cast<unsigned char*>(first.data() + got),
                                    static_cast<int>(first.size() - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  avio_closep(&io);
  m_timedOut = true;
  first.resize(got);
  if (first.empty()) return false;
  for (const char* head : {"HTTP/", "ICY "}) {
    if (std::string_view(head).starts_with(first.substr(0, std::strlen(head))) || first.starts_with(head)) return false;
  }
  return true;
}

int TStreamAttempt::openDemuxer(const std::string& url, std::unique_ptr<TInput>& input) {
  if (!input) input = std::make_unique<TInput>();
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return AVERROR(ENOMEM);
  ctx->interrupt_callback = AVIOInterruptCB{&InterruptCallback, this};
  // A radio stream tells its format in its first frames; waiting for more only delays the sound.
  ctx->probesize = 128 * 1024;
  ctx->format_probesize = 32 * 1024;
  ctx->max_analyze_duration = 2 * AV_TIME_BASE;
  ctx->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
  ctx->opaque = this;
  m_defaultOpen = ctx->io_open;
  m_defaultClose2 = ctx->io_close2;
  ctx->io_open = &TStreamAttempt::openNested;
  ctx->io_close2 = &TStreamAttempt::closeNested;
  if (input->replay) {
    ctx->pb = input->replay;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  AVDictionary* opts = NetworkOptions(m_shared.limits);
  // A fresh connection per HLS fetch, so that each playlist and segment is counted on its own.
  av_dict_set(&opts, "http_persistent", "0", 0);
  av_dict_set(&opts, "protocol_whitelist", Scheme(url) == "file" ? "file,crypto" : kNetworkProtocols, 0);
  const int rc = avformat_open_input(&ctx, url.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  // The replay's reply was observed when it was read; an address the demuxer opens itself is observed
  // here, from what the open returns.
  if (!input->replay) observeOpen(rc, url);
  if (rc < 0) return rc;  // the library has freed ctx
  input->ctx = ctx;
  if (!input->replay) {
    input->http = nullptr;
    m_countedIO = ctx->pb;
  }
  return 0;
}

int TStreamAttempt::openNested(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                               AVDictionary** options) {
  auto* self = static_cast<TStreamAttempt*>(s->opaque);
  // The demuxer passes on only a few of the options its own input was opened with.
  if (options) SetTlsOptions(options, self->m_shared.limits);
  // Every reply is bounded on its own: a live HLS station reloads its playlist and fetches a segment
  // every few seconds for hours, each reply with its own head, and no sum over them means anything.
  const int headChecks = self->m_headChecks;
  self->m_headChecks = 0;
  const auto deadline = self->m_deadline;
  self->m_deadline = std::min(deadline, Clock::now() + self->m_shared.limits.answer);
  const int rc = self->m_defaultOpen(s, pb, url, flags, options);
  self->m_deadline = deadline;
  self->m_headChecks = headChecks;
  // The demuxer's own input is bounded by the read budget; what HLS fetches on top is bounded here.
  if (rc >= 0 && *pb && s->iformat && std::strcmp(s->iformat->name, "hls") == 0) {
    std::string_view path(url);
    path = path.substr(0, path.find('?'));
    const bool playlist = path.ends_with(".m3u8") || path.ends_with(".m3u");
    self->m_nested.push_back(
        {*pb, playlist ? self->m_shared.limits.hlsPlaylistBytes : self->m_shared.limits.hlsSegmentBytes});
  }
  return rc;
}

int TStreamAttempt::closeNested(AVFormatContext* s, AVIOContext* pb) {
  auto* self = static_cast<TStreamAttempt*>(s->opaque);
  std::erase_if(self->m_nested, [pb](const TNestedIO& n) { return n.pb == pb; });
  return self->m_defaultClose2(s, pb);
}

}  // namespace player
