#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/PlayerBackend.h"

struct AVCodecParameters;
struct AVPacket;
struct AVStream;

namespace player {

class TEventPost;
class TSongFile;

// Records the playing stream as sent, one file per title, on a thread of its own: the attempt only
// hands over references to its packets, and never waits for the disk. What cannot be written in time
// (more than a bounded backlog) ends the recording instead of holding up the sound.
class TRecorder {
 public:
  // More than `maxBacklog` bytes waiting for the disk ends the recording.
  TRecorder(std::shared_ptr<TEventPost> events, std::size_t maxBacklog);
  ~TRecorder();
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  // Starts recording into `target`, or stops with an empty one; the file being written is closed.
  void setTarget(std::optional<TRecordingTarget> target);
  bool active() const { return m_active; }
  // The entry the engine plays now (0: none); packets of any other are an aborted attempt's last.
  void setCurrentEntry(TEntryId entry);

  // Attempt threads. `title` is the title on air when the packet's data arrived; a change starts the
  // next file. A packet of another entry than the last starts afresh (a reconnect): its first song
  // is joined halfway.
  void feed(TEntryId entry, const AVStream& stream, const AVPacket& packet, const std::string& title);
  // The entry's stream ended: its last file was cut short.
  void endOfStream(TEntryId entry);

 private:
  struct TItem;
  struct TSession;
  void push(TItem item);
  void run();
  void handle(TItem& item, std::unique_ptr<TSession>& session);
  // Takes a header packet that a chained stream passes on as audio; true when it was one.
  static bool takeHeaders(TSession& session, const AVPacket& packet);
  // Ends the recording from the writer thread, telling the listener why.
  void fail(ERecordingEnd why, std::unique_ptr<TSession>& session);

  std::shared_ptr<TEventPost> m_events;
  const std::size_t m_maxBacklog;
  std::atomic<bool> m_active{false};
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<TItem> m_queue;
  std::size_t m_backlog = 0;
  bool m_quit = false;
  // What the attempt side last started; a new target or entry starts a new session.
  std::optional<TRecordingTarget> m_target;
  std::uint64_t m_generation = 0;
  std::uint64_t m_sessionGeneration = 0;
  TEntryId m_sessionEntry = 0;
  TEntryId m_currentEntry = 0;
  std::thread m_thread;
};

}  // namespace player
