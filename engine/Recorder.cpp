/*
 * Splits the work between the threads that receive a stream and one writer thread, with a queue
 * between them under one mutex. Incoming packets become items, with a Begin put in front whenever
 * the entry or the target has changed; the writer takes them in order and keeps a session whose
 * open file it swaps at each new title. A generation number, raised by each new target and each
 * failure, tells both sides which items, sessions and failures still count. The session belongs to
 * the writer alone and needs no lock.
 */
#include "engine/Recorder.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/RecordingName.h"
#include "engine/SongFile.h"
#include "engine/StreamAttempt.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace player {

namespace {

// Free space is looked at before each file and after this many packets (a few seconds of audio).
constexpr int kPacketsBetweenSpaceChecks = 64;

struct TPacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TParametersFree {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

// Counts the blocks open to ordinary users, not those kept for root: 1000 blocks of 4096 bytes
// give 4096000, which is below a floor of 5000000.
bool SpaceBelow(const std::filesystem::path& folder, std::uint64_t floor) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return false;  // the write itself will tell
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < floor;
}

// The time is written with dashes because SafeFileName would turn colons into underscores.
std::string Untitled() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
  return text;
}

}  // namespace

// The kind tells which members are filled: Begin has a codec, time base and target, Codec a codec,
// Packet a packet and title, Fail a reason.
struct TRecorder::TItem {
  enum class EKind { Begin, Codec, Packet, End, Fail } kind = EKind::End;
  std::uint64_t generation = 0;
  std::unique_ptr<AVPacket, TPacketFree> packet;
  std::unique_ptr<AVCodecParameters, TParametersFree> codec;
  AVRational timeBase{1, 1};
  std::string title;
  std::optional<TRecordingTarget> target;
  ERecordingEnd why = ERecordingEnd::WriteFailed;
  // Only packets count. feed adds the same number that run takes off, so the unsigned backlog
  // cannot drop below zero.
  std::size_t size() const { return packet ? static_cast<std::size_t>(packet->size) : 0; }
};

// Held by a local pointer in run and passed down by reference, so that handle and fail can end the
// session by resetting it.
struct TRecorder::TSession {
  std::uint64_t generation = 0;
  TRecordingTarget target;
  std::unique_ptr<AVCodecParameters, TParametersFree> codec;
  AVRational timeBase{1, 1};
  std::unique_ptr<TSongFile> file;
  std::string title;
  bool joinedHalfway = true;  // the next file is the session's first
  int packetsSinceCheck = 0;
  std::vector<std::string> headers;  // of a chained Ogg Vorbis link, as they come
};

TRecorder::TRecorder(std::shared_ptr<TEventPost> events, std::size_t maxBacklog)
    : m_events(std::move(events)), m_maxBacklog(maxBacklog) {}

// The flag is set under the lock so that the writer cannot miss it between testing its condition
// and going to sleep. The join then waits until the queue has been written out.
TRecorder::~TRecorder() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void TRecorder::setTarget(std::optional<TRecordingTarget> target) {
  std::lock_guard lock(m_mutex);
  if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
  ++m_generation;
  m_active = target.has_value();
  m_target = std::move(target);
  // This End keeps generation 0, which no session has, since the counter is raised before any
  // Begin is made. handle takes it as ending whatever session is open, once the packets queued
  // earlier are written.
  TItem end;
  end.kind = TItem::EKind::End;
  m_queue.push_back(std::move(end));
  m_wake.notify_all();
}

void TRecorder::setCurrentEntry(TEntryId entry) {
  std::lock_guard lock(m_mutex);
  m_currentEntry = entry;
}

void TRecorder::feed(TEntryId entry, const AVStream& stream, const AVPacket& packet, const std::string& title) {
  // A look without the lock keeps this cheap while nothing records. The target is checked again
  // below, as the recording may end in between.
  if (!m_active) return;
  std::lock_guard lock(m_mutex);
  if (!m_target || entry != m_currentEntry) return;
  if (m_sessionEntry != entry || m_sessionGeneration != m_generation) {
    TItem begin;
    begin.kind = TItem::EKind::Begin;
    begin.generation = m_generation;
    begin.codec.reset(avcodec_parameters_alloc());
    if (!begin.codec || avcodec_parameters_copy(begin.codec.get(), stream.codecpar) < 0) return;
    begin.timeBase = stream.time_base;
    begin.target = m_target;
    m_sessionEntry = entry;
    m_sessionGeneration = m_generation;
    m_queue.push_back(std::move(begin));
  }
  // A chained Ogg stream's next link brings headers of its own: the files from here on need them.
  std::size_t newHeadersSize = 0;
  if (const std::uint8_t* headers = av_packet_get_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, &newHeadersSize);
      headers && newHeadersSize > 0) {
    TItem codec;
    codec.kind = TItem::EKind::Codec;
    codec.generation = m_generation;
    codec.codec.reset(avcodec_parameters_alloc());
    if (!codec.codec || avcodec_parameters_copy(codec.codec.get(), stream.codecpar) < 0) return;
    // The copy brought the stream's own headers along; they must be freed before the pointer is
    // replaced.
    av_freep(&codec.codec->extradata);
    // FFmpeg requires zeroed padding behind extradata, because its readers may run past the end.
    codec.codec->extradata = static_cast<std::uint8_t*>(av_mallocz(newHeadersSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec.codec->extradata) return;
    std::memcpy(codec.codec->extradata, headers, newHeadersSize);
    codec.codec->extradata_size = static_cast<int>(newHeadersSize);
    m_queue.push_back(std::move(codec));
  }
  // With a limit of 1000 and 900 bytes waiting, a packet of 100 still fits and one of 101 ends the
  // recording.
  if (m_backlog + static_cast<std::size_t>(packet.size) > m_maxBacklog) {
    // The disk cannot keep up: the sound must not wait for it.
    m_target.reset();
    m_active = false;
    TItem fail;
    fail.kind = TItem::EKind::Fail;
    // The raised number lets the writer tell this failure from a later restart: a session of 3
    // fails as 4, and a new target makes it 5.
    fail.generation = ++m_generation;
    fail.why = ERecordingEnd::TooSlow;
    m_queue.push_back(std::move(fail));
    m_wake.notify_all();
    return;
  }
  TItem item;
  item.kind = TItem::EKind::Packet;
  item.generation = m_generation;
  // Takes a reference of its own to the packet's data, so the caller may release the packet as
  // soon as this returns.
  item.packet.reset(av_packet_clone(&packet));
  if (!item.packet) return;
  item.title = title;
  m_backlog += item.size();
  m_queue.push_back(std::move(item));
  m_wake.notify_all();
}

void TRecorder::endOfStream(TEntryId entry) {
  if (!m_active) return;
  std::lock_guard lock(m_mutex);
  if (m_sessionEntry != entry) return;
  // Forgetting the entry makes the next packet fed open a new session, even when the same entry
  // comes back.
  m_sessionEntry = 0;
  TItem end;
  end.kind = TItem::EKind::End;
  end.generation = m_generation;
  m_queue.push_back(std::move(end));
  m_wake.notify_all();
}

void TRecorder::run() {
  std::unique_ptr<TSession> session;
  for (;;) {
    TItem item;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [&] { return m_quit || !m_queue.empty(); });
      if (m_queue.empty()) break;  // quitting, and everything handed over is written
      item = std::move(m_queue.front());
      m_queue.pop_front();
      m_backlog -= item.size();
    }
    // Runs with the lock released, so a slow disk does not hold up feed.
    handle(item, session);
  }
  if (session && session->file) session->file->close(true);
}

void TRecorder::handle(TItem& item, std::unique_ptr<TSession>& session) {
  using EKind = TItem::EKind;
  if (item.kind == EKind::Fail) {
    // The attempt side gave up on the sessions before this generation.
    if (session && session->generation < item.generation) {
      if (session->file) session->file->close(true);
      session.reset();
    }
    bool current = false;
    {
      std::lock_guard lock(m_mutex);
      current = m_generation == item.generation;
    }
    // A recording the listener has restarted since goes on, and so does what the face shows of it.
    if (current) m_events->post([why = item.why](IPlayerEvents& e) { e.onRecordingEnded(why); });
    return;
  }
  if (item.kind != EKind::Begin && (!session || session->generation != item.generation)) {
    // A new target ends whatever session there is; otherwise these are of a session already over.
    if (item.kind == EKind::End && session && item.generation == 0) {
      if (session->file) session->file->close(true);
      session.reset();
    }
    return;
  }
  switch (item.kind) {
    case EKind::Begin: {
      // A reconnect under the same target keeps its generation, so the previous session may still
      // have a file open here.
      if (session && session->file) session->file->close(true);
      session = std::make_unique<TSession>();
      session->generation = item.generation;
      session->target = std::move(*item.target);
      session->codec = std::move(item.codec);
      session->timeBase = item.timeBase;
      std::string muxer, extension;
      // The names are not used here. Asking now ends an unsupported recording before any folder or
      // file is made.
      if (!TSongFile::ContainerFor(session->codec->codec_id, muxer, extension))
        fail(ERecordingEnd::Unsupported, session);
      return;
    }
    case EKind::Codec: session->codec = std::move(item.codec); return;
    case EKind::End:
      if (session->file) session->file->close(true);
      session.reset();
      return;
    case EKind::Fail:
    case EKind::Packet: break;
  }
  TSession& s = *session;
  if (takeHeaders(s, *item.packet)) return;
  const std::filesystem::path folder(s.target.folder);
  if (!s.file || item.title != s.title) {
    // A title change closes the song before it whole.
    if (s.file) s.file->close(false);
    s.file.reset();
    s.title = item.title;
    std::error_code ec;
    // The folder has to exist before its free space can be asked for. An error here is left for
    // the file's creation to report.
    std::filesystem::create_directories(folder, ec);
    if (SpaceBelow(folder, s.target.minFreeBytes)) return fail(ERecordingEnd::DiskFull, session);
    std::string stem = SafeFileName(s.title.empty() ? Untitled() : s.title);
    // Only a session's first file gets the mark here; those after it begin at a title change.
    if (s.joinedHalfway) stem += kIncompleteMark;
    s.joinedHalfway = false;
    int error = 0;
    s.file = TSongFile::Create(folder, stem, *s.codec, s.timeBase, *item.packet, s.title, s.target.station, error);
    if (!s.file) return fail(error == AVERROR(ENOSPC) ? ERecordingEnd::DiskFull : ERecordingEnd::WriteFailed, session);
    s.packetsSinceCheck = 0;
  }
  // The file's first packet counts too, so the first look comes before the 64th is written.
  if (++s.packetsSinceCheck >= kPacketsBetweenSpaceChecks) {
    s.packetsSinceCheck = 0;
    if (SpaceBelow(folder, s.target.minFreeBytes)) return fail(ERecordingEnd::DiskFull, session);
  }
  if (const int rc = s.file->write(*item.packet); rc < 0)
    fail(rc == AVERROR(ENOSPC) || rc == AVERROR(EDQUOT) ? ERecordingEnd::DiskFull : ERecordingEnd::WriteFailed,
         session);
}

// FFmpeg hands on the header packets of a chained Ogg Vorbis stream's next link as if they were
// audio. They are the next files' headers, not a part of any song.
bool TRecorder::takeHeaders(TSession& s, const AVPacket& packet) {
  // Vorbis header packets have an odd type byte followed by the codec's name, while audio packets
  // have the lowest bit clear.
  if (s.codec->codec_id != AV_CODEC_ID_VORBIS || packet.size < 7 || (packet.data[0] & 1) == 0 ||
      std::memcmp(packet.data + 1, "vorbis", 6) != 0)
    return false;
  const int type = packet.data[0];
  // The identification header opens a new set, so leftovers of an unfinished one are dropped.
  if (type == 1) s.headers.clear();
  s.headers.emplace_back(reinterpret_cast<const char*>(packet.data), static_cast<std::size_t>(packet.size));
  // Type 5 is the last of the three. If the set is not complete by then, the headers are still
  // kept out of the song, but the codec stays as it was.
  if (type != 5 || s.headers.size() != 3) return true;
  // Xiph lacing: the count less one, the sizes of all but the last, then the packets.
  std::string extradata(1, '\2');
  // Each size is a run of 255s and a remainder below 255: 600 becomes 255, 255, 90, and exactly
  // 255 becomes 255, 0.
  for (std::size_t i = 0; i < 2; ++i) {
    std::size_t size = s.headers[i].size();
    for (; size >= 255; size -= 255) extradata += '\xff';
    extradata += static_cast<char>(size);
  }
  for (const std::string& h : s.headers) extradata += h;
  s.headers.clear();
  auto* data = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!data) return true;
  std::memcpy(data, extradata.data(), extradata.size());
  // The file now open copied its parameters when it was created, so the new headers take effect
  // with the next one.
  av_freep(&s.codec->extradata);
  s.codec->extradata = data;
  s.codec->extradata_size = static_cast<int>(extradata.size());
  return true;
}

// Destroys the session, so a caller must return at once and not touch its reference to it. The
// generation is read first for the same reason.
void TRecorder::fail(ERecordingEnd why, std::unique_ptr<TSession>& session) {
  const std::uint64_t generation = session->generation;
  if (session->file) session->file->close(true);
  session.reset();
  bool current = false;
  {
    std::lock_guard lock(m_mutex);
    // If feed has already given up and raised the number, this does not match, and only the queued
    // Fail tells the listener.
    if (m_generation == generation) {
      current = true;
      m_target.reset();
      m_active = false;
      ++m_generation;
    }
  }
  // A recording the listener has already stopped or restarted ends quietly.
  if (current) m_events->post([why](IPlayerEvents& e) { e.onRecordingEnded(why); });
}

}  // namespace player
