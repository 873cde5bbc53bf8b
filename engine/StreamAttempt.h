#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/AudioOutput.h"
#include "engine/PlayerBackend.h"
#include "engine/ReplyObservation.h"
#include "engine/StreamText.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVDictionary;

namespace player {

// What every request of an attempt says it is: playlists, streams, HLS segments and keys alike.
inline constexpr char kEngineUserAgent[] = "Velnor/1.0";
class TRecorder;

// How long and how much an attempt may take before it counts as failed. Every blocking call of the
// demuxing libraries runs under these deadlines; the read budget bounds what a server that talks
// fast without sending audio can cost.
struct TEngineLimits {
  std::chrono::milliseconds answer{8'000};       // connected and the server's first answer in
  std::chrono::milliseconds firstAudio{9'000};   // from the attempt's start to the first decoded audio
  std::chrono::milliseconds shortAnswer{3'000};  // the last-resort transport of an mms:// address
  std::chrono::milliseconds read{8'000};         // each packet once audio flows
  // Reads (of at most a few kB each) without decoded audio, before the first and between any two.
  int readBudget = 4096;
  std::int64_t bytesWithoutAudio = 2 << 20;
  int maxRedirects = 5;
  int playlistDepth = 3;
  // Each HLS playlist and each segment, as one fetch.
  std::int64_t hlsPlaylistBytes = 1 << 20;
  std::int64_t hlsSegmentBytes = 16 << 20;
  // A PEM file of the authorities https certificates must chain to; empty means the system's store.
  std::string certificateAuthorities;
  // What the output takes before it plays again once it ran dry (the sound server's target
  // latency); the buffering figure reaches 100 there.
  std::chrono::milliseconds refill{500};
  // Host names (in their ASCII form) reached at these addresses instead of the resolver's, each
  // request still naming the host: lets tests reach a name without DNS or /etc/hosts.
  std::map<std::string, std::string> hostAddresses;
  // The most recorded data that may wait for the disk before the recording gives up.
  std::size_t recordingBacklog = std::size_t{8} << 20;
};

// Carries reports from the attempts' threads to the UI thread. Safe to use after the engine is
// gone: posts then go nowhere.
class TEventPost : public std::enable_shared_from_this<TEventPost> {
 public:
  using TFunction = std::function<void(IPlayerEvents&)>;
  explicit TEventPost(std::function<void(std::function<void()>)> toUiThread) : m_toUiThread(std::move(toUiThread)) {}
  void post(TFunction f);
  // UI thread only.
  void setEvents(IPlayerEvents* events) { m_events = events; }
  void close();

 private:
  std::mutex m_mutex;
  std::function<void(std::function<void()>)> m_toUiThread;  // empty once closed
  IPlayerEvents* m_events = nullptr;                        // read on the UI thread only
};

// Which transport answered an mms:// address, so that reconnects try it first.
class TTransportMemory {
 public:
  std::optional<int> get(const std::string& url);
  void set(const std::string& url, int transport);
  void forget(const std::string& url);

 private:
  std::mutex m_mutex;
  std::map<std::string, int> m_byUrl;
};

// The charset each station's titles turned out to be in, so that a reconnect reads them the same.
class TTitleCharsets {
 public:
  std::optional<ETitleCharset> get(const std::string& url);
  void set(const std::string& url, ETitleCharset charset);

 private:
  std::mutex m_mutex;
  std::map<std::string, ETitleCharset> m_byUrl;
};

// One connection attempt and, when it succeeds, the stream it plays until it ends or is aborted:
// resolve, connect, demux, decode, resample, hand to the output. Runs on a thread of its own; the
// UI thread only aborts it and reads its snapshot.
class TStreamAttempt : public std::enable_shared_from_this<TStreamAttempt> {
 public:
  struct TShared {
    std::shared_ptr<IAudioOutput> output;
    std::shared_ptr<TEventPost> events;
    std::shared_ptr<TTransportMemory> transports;
    TEngineLimits limits;
    std::shared_ptr<TTitleCharsets> titleCharsets = std::make_shared<TTitleCharsets>();
    std::shared_ptr<TRecorder> recorder;  // may be null
  };

  TStreamAttempt(TEntryId entry, std::string url, TShared shared);
  ~TStreamAttempt();

  // Runs the attempt on a thread of its own, which the caller joins once finished() (or at its own
  // end, so that no attempt outlives the engine). Throws std::system_error when no thread can be had.
  std::thread start();
  // Ends the attempt as soon as the call it is in notices; never waits.
  void abort();
  bool finished() const { return m_finished; }

  // Snapshot, readable from any thread.
  std::optional<double> playbackTime() const;
  std::optional<double> cacheTime() const;
  std::string title() const;

  // Called from the demuxing libraries on this attempt's thread.
  int interruptCheck();

 private:
  // A demuxer, and the HTTP connection under it when the attempt opened that itself.
  struct TInput {
    AVFormatContext* ctx = nullptr;
    AVIOContext* http = nullptr;    // the connection a replay reads from; carries the ICY titles
    AVIOContext* replay = nullptr;  // first the bytes already read to look at the reply, then `http`
    std::string prefix;
    std::size_t prefixPos = 0;
    // Where in the bytes handed to the demuxer each ICY title took over, so that a recording splits
    // at the song's first packet rather than up to a buffer ahead of it.
    std::int64_t delivered = 0;
    std::string icyBlock;
    std::deque<std::pair<std::int64_t, std::string>> titleMarks;
    std::optional<std::string> packetTitle;  // of the packets read so far; none before the first ICY block
    std::string containerRaw;                // the container's title tag as last seen, and its song title
    std::string containerTitle;
    ~TInput();
    static int read(void* opaque, std::uint8_t* buf, int size);
  };

  void run();
  // Ends the attempt with `error` after an exception left run(): the process goes on.
  void endAfterThrow(EEngineError error) noexcept;
  // Opens `url` and, while replies are playlists, what they point to. With `mmsProbe`, the first
  // request asks the way an MMS-over-HTTP client asks; when the server answers in MMS framing, sets
  // *mmsProbe and returns an error, so that the MMS client takes over.
  int openInput(const std::string& url, int depth, std::unique_ptr<TInput>& input, bool* mmsProbe = nullptr);
  // One address, without following where it points: a playlist's addresses are left in `onward`.
  int openAddress(const std::string& url, int depth, std::unique_ptr<TInput>& input, std::vector<std::string>& onward,
                  bool* mmsProbe);
  int openMms(const std::string& url, int depth, std::unique_ptr<TInput>& input);
  // One HTTP request and its reply: the stream, opened in `input`, or a playlist's addresses in `onward`.
  int openHttp(const std::string& url, int depth, std::unique_ptr<TInput>& input, std::vector<std::string>& onward,
               bool* mmsProbe);
  int awaitHttpReply(const std::string& url, TInput& in, bool* mmsProbe);
  // Reads the rest of a reply that starts like a playlist into `body`. Returns 0 when the demuxer is
  // to play it after all, else an error, with the addresses the playlist points to in `onward`.
  int readPlaylist(TInput& in, const std::string& url, int depth, const std::string& mime, std::string& body,
                   std::vector<std::string>& onward);
  // Hands the demuxer the reply's connection, the bytes already read from it coming first.
  int replayReply(std::unique_ptr<TInput> in, std::string body, const std::string& url, std::unique_ptr<TInput>& input);
  int openDemuxer(const std::string& url, std::unique_ptr<TInput>& input);
  // Returns the FFmpeg error that ended the stream; a failure of the sound output is kept in
  // m_outputError instead, since its reason is the engine's own and no FFmpeg code can stand for it.
  int play(TInput& input);
  // A new request: what is observed from here on is of its reply alone.
  void beginReply() {
    m_reply = {};
    m_countedIO = nullptr;
  }
  // What a finished open shows of its reply, taken from its return code alone.
  void observeOpen(int rc, const std::string& url);
  // Whether a plain http server that gave no reply head in time answered in something else.
  bool answersInSomethingElse(const std::string& url);
  // The number of an "ICY <number> <reason>" status line the server answers `url` with; 0 when its
  // answer starts otherwise. The library's HTTP client reads no number from such a line.
  int icyStatus(const std::string& url);
  // The first bytes a plain http server answers a request of its own for `url` with: `bytes` of
  // them, or up to the first line's end with `toLineEnd`, within `look`.
  std::string firstBytes(const std::string& url, std::size_t bytes, bool toLineEnd, std::chrono::milliseconds look);
  // `url` as the libraries are given it: the host in its ASCII (punycode) form, since they resolve
  // the name as written; a host in limits.hostAddresses is reached at its address, with a Host
  // header naming it added to `opts`.
  std::string libraryUrl(const std::string& url, AVDictionary** opts) const;
  bool hostResolves(const std::string& url) const;
  // The cookies to send with a request for `url`, in the library's form ("" for none).
  std::string cookiesFor(const std::string& url) const;
  // Takes what the library holds after a reply for `url` (what was sent, and what the reply set).
  void keepCookies(const std::string& url, const std::string& held);
  void setDeadline(std::chrono::milliseconds fromNow);
  // Before the demuxer reads from the station again: sleeps while the output holds enough sound.
  void paceRead();
  // The interrupt check's steps. Those that end the blocking call mark why: a broken bound or a
  // passed deadline.
  bool headBoundBroken();
  bool pastDeadline(std::chrono::steady_clock::time_point now);
  bool overBudget();
  void reportBuffering(std::chrono::steady_clock::time_point now);
  static int interruptCallback(void* opaque) { return static_cast<TStreamAttempt*>(opaque)->interruptCheck(); }
  AVDictionary* networkOptions() const;
  // The end of a stream that has one is heard: waits until the output has played `frames` (all it
  // was given since it opened), or the attempt is aborted.
  void awaitPlayedOut(std::uint64_t frames, int rate);
  // Reads the stream's title from the ICY block last received, else from the metadata of the
  // audio stream `index` or of the container.
  void updateTitle(TInput& input, int index);
  std::string containerTitle(const AVDictionary* metadata);
  // The title on air when `packet`'s data arrived; empty when an ICY stream has not named one yet.
  std::optional<std::string> titleOf(TInput& input, const AVPacket& packet);
  void record(TInput& input, const AVPacket& packet, int index, bool icy);
  static int openNested(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options);
  static int closeNested(AVFormatContext* s, AVIOContext* pb);
  void report(std::function<void(IPlayerEvents&)> f) { m_shared.events->post(std::move(f)); }
  TEndFile failure(int averror) const;

  const TEntryId m_entry;
  const std::string m_url;
  TShared m_shared;
  std::atomic<bool> m_abort{false};
  std::atomic<bool> m_finished{false};

  // Worker-thread state, also read by the interrupt callback on the same thread.
  std::chrono::steady_clock::time_point m_deadline;
  std::chrono::steady_clock::time_point m_firstAudioDeadline;
  std::chrono::steady_clock::duration m_readSlack{};  // added to the deadline of each read once audio flows
  TReplyObservation m_reply;                          // of the reply being awaited or read
  // A bound of the attempt was broken; it ends the attempt, whichever reply it happened in.
  bool m_boundBroken = false;
  bool m_audioSeen = false;
  int m_reads = 0;                     // interrupt checks since the last decoded audio
  int m_headChecks = -1;               // interrupt checks of the reply head being read; -1 when none is
  AVIOContext* m_countedIO = nullptr;  // whose byte count bounds the bytes without audio
  // The attempt whose thread this is: inputs are torn down on it, and must let go of m_countedIO.
  inline static thread_local TStreamAttempt* s_onThisThread = nullptr;
  // What the HLS demuxer fetches on its own, each with the bytes it may bring.
  struct TNestedIO {
    AVIOContext* pb;
    std::int64_t cap;
  };
  std::vector<TNestedIO> m_nested;
  int (*m_defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
  int (*m_defaultClose2)(AVFormatContext*, AVIOContext*) = nullptr;
  std::int64_t m_bytesAtAudio = 0;
  // When the first decoded audio went to the output, or, after the output ran dry, when it would
  // have had to for what it holds now: the output has heard about the time since.
  std::chrono::steady_clock::time_point m_heardFrom;
  std::mutex m_paceMutex;
  std::condition_variable m_paceWake;  // ends a paced read's sleep at an abort
  std::chrono::steady_clock::time_point m_nextStarvedCheck;
  bool m_reportedStarved = false;
  double m_decodedAtStarve = 0;  // stream seconds decoded when the output ran dry
  int m_reportedPercent = 0;
  std::optional<EEngineError> m_outputError;  // set when the sound output failed the stream
  bool m_finite = false;                      // an HLS playlist that says it ends (#EXT-X-ENDLIST)
  // The cookies servers set during the attempt, each kept for the host that set it alone.
  struct TCookie {
    std::string host, name, line;  // line: as the library's cookie option takes it
  };
  std::vector<TCookie> m_cookies;

  // Snapshot for other threads.
  std::atomic<double> m_cacheTime;
  std::atomic<bool> m_playing{false};
  std::atomic<int> m_outputRate{0};
  TTitleDecoder m_titleDecoder;
  std::string m_rawTitle, m_rawArtist;  // the container's values last read, as they were
  std::string m_titleBytes;             // what the title was read from, so that an unchanged one costs nothing
  mutable std::mutex m_titleMutex;
  std::string m_title;
};

}  // namespace player
