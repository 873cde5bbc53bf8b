#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/version.h>
#include <libavutil/rational.h>
}

struct AVCodecParameters;
struct AVFormatContext;
struct AVPacket;

namespace player {

// One recorded song: the stream's packets in their codec's own container, written through our own
// file handle so that a write error leaves the file cut at the last whole packet, and still closed
// with its trailer (the MP3 duration frame, the last Ogg page).
class TSongFile {
 public:
  // The container a codec is recorded in ("mp3", "adts", ...) and its file extension; false when
  // the codec has none here.
  static bool ContainerFor(int codecId, std::string& muxer, std::string& extension);

  // Creates a new file in `folder` named after `stem` (made unique there). `firstPacket` tells
  // whether AAC packets carry their own ADTS headers. Returns null and sets `error` (an FFmpeg
  // error) when the file cannot be made.
  static std::unique_ptr<TSongFile> Create(const std::filesystem::path& folder, const std::string& stem,
                                           const AVCodecParameters& codec, AVRational timeBase,
                                           const AVPacket& firstPacket, const std::string& title,
                                           const std::string& station, int& error);
  ~TSongFile();
  TSongFile(const TSongFile&) = delete;
  TSongFile& operator=(const TSongFile&) = delete;

  // Writes a packet whose timestamps are the stream's; returns 0 or the error that ended the file.
  int write(AVPacket& packet);
  // Writes the trailer and closes; a file cut short gets the incomplete mark in its name, one that
  // took no packet is removed. Returns the file's final path (empty when removed).
  std::filesystem::path close(bool cutShort);
  std::int64_t bytes() const { return m_good; }

 private:
  TSongFile() = default;
  // FFmpeg 7 made the buffer const; 5.1 passes it writable.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
  using TWriteBuffer = const std::uint8_t*;
#else
  using TWriteBuffer = std::uint8_t*;
#endif
  static int WriteCallback(void* opaque, TWriteBuffer buf, int size);
  static std::int64_t SeekCallback(void* opaque, std::int64_t offset, int whence);

  std::filesystem::path m_folder;
  std::string m_stem;
  std::string m_extension;
  std::filesystem::path m_path;
  int m_fd = -1;
  AVFormatContext* m_ctx = nullptr;
  AVRational m_inTimeBase{1, 1};
  std::int64_t m_good = 0;  // bytes on disk up to the end of the last whole packet
  std::int64_t m_packets = 0;
  std::int64_t m_first = 0;  // the stream's timestamp of the file's first packet
  std::int64_t m_next = 0;   // where the next packet starts when its own timestamp is of no use
  bool m_failed = false;
};

}  // namespace player
