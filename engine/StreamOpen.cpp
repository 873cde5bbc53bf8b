// How an attempt reaches its stream: the addresses it follows, the transports of an mms:// address,
// the demuxer on top, what the HLS demuxer fetches on its own, and the status a failed open
// deserves. Every observation that decides a status belongs to the reply it came from; what one
// HTTP reply is (the stream or a playlist) is read in StreamReply.cpp.
#include "engine/StreamAttempt.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/StreamText.h"
#include "engine/TlsCheck.h"
#include "text/Url.h"

namespace player {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum ETransport { kMmsh = 0, kHttp = 1, kMmst = 2 };

constexpr char kNetworkProtocols[] = "http,https,tcp,tls,crypto,mmsh,mmst,httpproxy";

// The scheme of an address that has an authority ("name://"), lower-cased; empty for anything else.
std::string Scheme(const std::string& url) {
  const std::string scheme = text::SchemeOf(url);
  return url.compare(scheme.size(), 3, "://") == 0 ? scheme : std::string();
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

bool IsConnectionError(int averror) {
  for (int e : {ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, ECONNRESET, EPIPE, EADDRNOTAVAIL}) {
    if (averror == AVERROR(e)) return true;
  }
  return false;
}

}  // namespace

AVDictionary* TStreamAttempt::networkOptions() const {
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "user_agent", kEngineUserAgent, 0);
  av_dict_set(&opts, "icy", "1", 0);
  av_dict_set(&opts, "seekable", "0", 0);
  av_dict_set_int(&opts, "max_redirects", m_shared.limits.maxRedirects, 0);
  SetTlsOptions(&opts, m_shared.limits);
  return opts;
}

void TStreamAttempt::observeOpen(int rc, const std::string& url) {
  if (rc >= 0) {
    m_reply.answered = true;
  } else if (const int status = HttpStatusOf(rc)) {
    m_reply.answered = true;
    m_reply.httpStatus = status;
  } else if (rc == AVERROR(ECONNREFUSED)) {
    m_reply.refused = true;
  } else if (rc == AVERROR(EIO) && !m_abort && !m_reply.timedOut && !m_boundBroken) {
    if (hostResolves(url))
      m_reply.answered = true;
    else
      m_reply.noSuchHost = true;
  }
}

TEndFile TStreamAttempt::failure(int averror) const {
  TEndFile end{m_entry, EEndReason::Error, EEngineError::UnknownFormat, 0};
  if (m_reply.certificateRefused) {
    end.error = EEngineError::CertificateRefused;
    return end;
  }
  const int status = HttpStatusOf(averror) ? HttpStatusOf(averror) : m_reply.httpStatus;
  if (averror == AVERROR(EMFILE) || averror == AVERROR(ENFILE) || averror == AVERROR(ENOMEM) ||
      averror == AVERROR(ENOBUFS)) {
    end.error = EEngineError::ResourceUnavailable;  // no socket or memory to be had, whatever the server
  } else if (status >= 400) {
    // 4xx: the address is wrong; 5xx: the server is there but cannot serve now (full, or a proxy
    // without its station), which a listener meets as "cannot connect" and a retry may cure.
    end.error = EEngineError::LoadingFailed;
    end.httpStatus = status;
  } else if (!m_boundBroken && !m_reply.answered &&
             (m_reply.timedOut || m_reply.refused || m_reply.noSuchHost || m_reply.closedEarly ||
              IsConnectionError(averror) || averror == AVERROR(EIO) || averror == AVERROR_EOF)) {
    end.error = EEngineError::LoadingFailed;  // nobody answered: cannot connect
  }
  return end;
}

// Depth first: a playlist's entries are tried in turn, and an entry that is a playlist itself is
// followed before the next, until one plays, a bound breaks or every address has failed. The error
// is the last address's. An mms:// address follows each of its transports from here again, to the
// same depth limit.
int TStreamAttempt::openInput(const std::string& url, int depth, std::unique_ptr<TInput>& input, bool* mmsProbe) {
  struct THop {
    std::string url;
    int depth;
  };
  std::vector<THop> pending{{url, depth}};  // the last is tried next
  int rc = AVERROR_INVALIDDATA;
  for (bool first = true; !pending.empty(); first = false) {
    const THop hop = std::move(pending.back());
    pending.pop_back();
    if (!first) {
      if (m_abort) break;
      setDeadline(m_shared.limits.answer);
    }
    std::vector<std::string> onward;
    rc = openAddress(hop.url, hop.depth, input, onward, first ? mmsProbe : nullptr);
    if (rc >= 0 || m_boundBroken) return rc;
    for (auto it = onward.rbegin(); it != onward.rend(); ++it) pending.push_back({std::move(*it), hop.depth + 1});
  }
  return rc;
}

int TStreamAttempt::openAddress(const std::string& url, int depth, std::unique_ptr<TInput>& input,
                                std::vector<std::string>& onward, bool* mmsProbe) {
  const std::string scheme = Scheme(url);
  if (scheme == "mms") return openMms(url, depth, input);
  if (scheme == "http" || scheme == "https") return openHttp(url, depth, input, onward, mmsProbe);
  // Local files only as the address itself, never from a reply.
  if (scheme == "mmsh" || scheme == "mmst" || (scheme == "file" && depth == 0)) {
    beginReply();
    return openDemuxer(url, input);
  }
  beginReply();
  m_reply.answered = depth > 0;  // a playlist that sent here answered, with an address nothing plays
  return AVERROR_PROTOCOL_NOT_FOUND;
}

// MMS over HTTP first; a web server that answers in anything else gets the same address over plain
// HTTP (Icecast, Shoutcast, HLS, a playlist); a web port that refuses leaves MMS over TCP on 1755.
// One address, one attempt, however many transports it takes.
int TStreamAttempt::openMms(const std::string& url, int depth, std::unique_ptr<TInput>& input) {
  const std::optional<text::TUrl> u = text::SplitUrl(url);
  if (!u) {
    beginReply();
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
    beginReply();
    if (transport == kMmst && triedWeb)
      setDeadline(m_shared.limits.shortAnswer);
    else
      setDeadline(m_shared.limits.answer);
    int worked = transport;
    if (transport == kHttp) {
      if (skipHttp) continue;
      rc = openInput("http://" + authority + path, depth, input);
    } else if (transport == kMmsh) {
      // The MMS client's first request, made here: a server that answers it in anything but MMS
      // framing (a web radio server, a playlist) is played from that very answer, which saves a
      // connection; one that speaks MMS is handed to the MMS client.
      bool speaksMms = false;
      rc = openInput("http://" + authority + path, depth, input, &speaksMms);
      if (rc >= 0) {
        worked = kHttp;
      } else if (speaksMms && !m_abort) {
        beginReply();
        rc = openDemuxer("mmsh://" + authority + path, input);
      } else {
        skipHttp = m_reply.answered;  // the same request without the MMS head would only be answered the same
      }
    } else {
      rc = openDemuxer("mmst://" + u->host + path, input);
      // A port that takes the connection but never completes the MMS handshake is, to a listener,
      // a server that cannot be reached.
      if (rc < 0 && !m_abort && !m_boundBroken) {
        m_reply.answered = false;
        m_reply.closedEarly = true;
      }
    }
    if (rc >= 0) {
      m_shared.transports->set(url, worked);
      return rc;
    }
    // What worked once is tried first only while it keeps working; the next attempt starts over.
    if (transport == remembered) m_shared.transports->forget(url);
    if (m_abort || m_reply.noSuchHost || m_boundBroken || (m_reply.timedOut && !m_reply.answered)) return rc;
    if (transport != kMmst) {
      triedWeb = true;
      webPortRefused = webPortRefused || m_reply.refused;
    }
  }
  return rc;
}

int TStreamAttempt::openDemuxer(const std::string& url, std::unique_ptr<TInput>& input) {
  if (!input) input = std::make_unique<TInput>();
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return AVERROR(ENOMEM);
  ctx->interrupt_callback = AVIOInterruptCB{&interruptCallback, this};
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
  AVDictionary* opts = networkOptions();
  // A fresh connection per HLS fetch, so that each playlist and segment is counted on its own.
  av_dict_set(&opts, "http_persistent", "0", 0);
  av_dict_set(&opts, "protocol_whitelist", Scheme(url) == "file" ? "file,crypto" : kNetworkProtocols, 0);
  // CDNs name segments without a file extension (/seg?id=123). The check on extensions keeps a
  // segment from being read as some unrelated format; the whitelist above already keeps every
  // segment on the network, and the engine reads only audio of it.
  av_dict_set(&opts, "extension_picky", "0", 0);
  const std::string target = libraryUrl(url, &opts);
  const int rc = avformat_open_input(&ctx, target.c_str(), nullptr, &opts);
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
  // The demuxer passes on only a few of the options its own input was opened with, and none when it
  // reads the engine's replay of the first reply: the program's User-Agent and the cookies the
  // servers set go with every playlist reload, segment and key.
  if (options) {
    SetTlsOptions(options, self->m_shared.limits);
    av_dict_set(options, "user_agent", kEngineUserAgent, 0);
    if (const std::string cookies = self->cookiesFor(url); !cookies.empty())
      av_dict_set(options, "cookies", cookies.c_str(), 0);
  }
  // Every reply is bounded on its own: a live HLS station reloads its playlist and fetches a segment
  // every few seconds for hours, each reply with its own head, and no sum over them means anything.
  const int headChecks = self->m_headChecks;
  self->m_headChecks = 0;
  const auto deadline = self->m_deadline;
  self->m_deadline = std::min(deadline, Clock::now() + self->m_shared.limits.answer);
  const int rc = self->m_defaultOpen(s, pb, url, flags, options);
  self->m_deadline = deadline;
  self->m_headChecks = headChecks;
  if (rc >= 0 && *pb) {
    std::uint8_t* cookies = nullptr;
    if (av_opt_get(*pb, "cookies", AV_OPT_SEARCH_CHILDREN, &cookies) >= 0 && cookies && *cookies)
      self->keepCookies(url, reinterpret_cast<char*>(cookies));
    av_free(cookies);
  }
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
