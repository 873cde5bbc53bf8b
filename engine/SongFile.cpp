/*
 * Writes one song into one file through FFmpeg's muxers, with callbacks that put the bytes on a
 * file descriptor. Creation claims a free name, opens it and writes the header; each packet is
 * then given a time counted from the file's start and flushed at once. The length after the last
 * whole packet is remembered, so that closing can cut off a torn one. Closing also removes a file
 * without packets and marks one that was cut short.
 */
#include "engine/SongFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "engine/RecordingName.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace player {

namespace {

constexpr int kBufferSize = 32 * 1024;

// Checks the twelve sync bits and that the layer is zero. The mask skips the version and checksum
// bits, so F0, F1, F8 and F9 all pass, while FB, an MP3 frame, does not.
bool HasAdtsHeader(const AVPacket& packet) {
  return packet.size >= 7 && packet.data[0] == 0xFF && (packet.data[1] & 0xF6) == 0xF0;
}

}  // namespace

bool TSongFile::ContainerFor(int codecId, std::string& muxer, std::string& extension) {
  switch (codecId) {
    case AV_CODEC_ID_MP3: muxer = "mp3", extension = "mp3"; return true;
    case AV_CODEC_ID_AAC: muxer = "adts", extension = "aac"; return true;
    case AV_CODEC_ID_VORBIS: muxer = "ogg", extension = "ogg"; return true;
    case AV_CODEC_ID_OPUS: muxer = "opus", extension = "opus"; return true;
    default: return false;
  }
}

// A write may take only part: of 1000 bytes with 600 taken, the next round offers the other 400. A
// result of zero becomes an I/O error, so the loop cannot spin.
int TSongFile::WriteCallback(void* opaque, TWriteBuffer buf, int size) {
  auto* self = static_cast<TSongFile*>(opaque);
  for (int done = 0; done < size;) {
    const ssize_t n = ::write(self->m_fd, buf + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
    done += static_cast<int>(n);
  }
  return size;
}

std::int64_t TSongFile::SeekCallback(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<TSongFile*>(opaque);
  // FFmpeg asks for the size this way, and the file position must not move.
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(self->m_fd, &st) == 0 ? st.st_size : AVERROR(errno);
  }
  const off_t pos = ::lseek(self->m_fd, offset, whence & ~AVSEEK_FORCE);
  return pos < 0 ? AVERROR(errno) : pos;
}

// Once the file is open, a failed return lets the destructor close and remove it, as no packet has
// been written.
std::unique_ptr<TSongFile> TSongFile::Create(const std::filesystem::path& folder, const std::string& stem,
                                             const AVCodecParameters& codec, AVRational timeBase,
                                             const AVPacket& firstPacket, const std::string& title,
                                             const std::string& station, int& error) {
  std::unique_ptr<TSongFile> f(new TSongFile());
  std::string muxer;
  if (!ContainerFor(codec.codec_id, muxer, f->m_extension)) {
    error = AVERROR_MUXER_NOT_FOUND;
    return nullptr;
  }
  f->m_folder = folder;
  f->m_stem = stem;
  f->m_inTimeBase = timeBase;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Another file may take the name between the look and the creation: O_EXCL never overwrites it.
  for (int tries = 0; f->m_fd < 0; ++tries) {
    f->m_path = UniqueFilePath(folder, stem, f->m_extension);
    if (f->m_path.empty() || tries > 100) {
      error = AVERROR(EEXIST);
      return nullptr;
    }
    f->m_fd = ::open(f->m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (f->m_fd < 0 && errno != EEXIST) {
      error = AVERROR(errno);
      return nullptr;
    }
  }

  if ((error = avformat_alloc_output_context2(&f->m_ctx, nullptr, muxer.c_str(), nullptr)) < 0) return nullptr;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (buffer)
    f->m_ctx->pb = avio_alloc_context(buffer, kBufferSize, 1, f.get(), nullptr, &WriteCallback, &SeekCallback);
  if (!f->m_ctx->pb) {
    // No context took the buffer over, so it is freed here; later it is reached through the
    // context.
    av_free(buffer);
    error = AVERROR(ENOMEM);
    return nullptr;
  }
  AVStream* st = avformat_new_stream(f->m_ctx, nullptr);
  if (!st || (error = avcodec_parameters_copy(st->codecpar, &codec)) < 0) {
    if (!st) error = AVERROR(ENOMEM);
    return nullptr;
  }
  // The tag comes from the source's container; zero lets the muxer choose its own.
  st->codecpar->codec_tag = 0;
  st->time_base = timeBase;
  // Packets that carry their ADTS headers already are written as they are; with the stream's
  // AudioSpecificConfig the muxer would put a second header in front of each.
  if (codec.codec_id == AV_CODEC_ID_AAC && HasAdtsHeader(firstPacket)) {
    av_freep(&st->codecpar->extradata);
    st->codecpar->extradata_size = 0;
  }
  // Some muxers read tags from the container and others from the stream, so both get them.
  for (AVDictionary** tags : {&f->m_ctx->metadata, &st->metadata}) {
    if (!title.empty()) av_dict_set(tags, "title", title.c_str(), 0);
    if (!station.empty()) av_dict_set(tags, "album", station.c_str(), 0);
  }
  AVDictionary* options = nullptr;
  if (muxer == "adts") av_dict_set(&options, "write_id3v2", "1", 0);
  error = avformat_write_header(f->m_ctx, &options);
  av_dict_free(&options);
  if (error < 0) return nullptr;
  // Brings the header to the disk now, so that a full disk shows here and m_good starts behind it.
  avio_flush(f->m_ctx->pb);
  if ((error = f->m_ctx->pb->error) < 0) return nullptr;
  f->m_good = avio_tell(f->m_ctx->pb);
  return f;
}

// Changes the caller's packet: its times, stream index and position are rewritten.
int TSongFile::write(AVPacket& packet) {
  if (m_failed) return AVERROR(EIO);
  std::int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  if (m_packets == 0 && ts != AV_NOPTS_VALUE) m_first = ts;
  // A stream's clock that jumps (a reconnecting HLS source, a new Ogg link) or is missing must not
  // stretch or fold the file: it then counts on from the packets' durations.
  std::int64_t rel = ts == AV_NOPTS_VALUE ? m_next : ts - m_first;
  // With m_next at 5000 and a duration of 1000, times from 5000 to 9000 are kept; 4900 and 9001
  // both become 5000.
  if (rel < m_next || (packet.duration > 0 && rel > m_next + packet.duration * 4)) rel = m_next;
  if (m_packets == 0) rel = 0;
  packet.pts = packet.dts = rel;
  // Advances by at least one, so times keep rising even for packets without a duration.
  m_next = rel + std::max<std::int64_t>(packet.duration, 1);
  packet.stream_index = 0;
  packet.pos = -1;
  av_packet_rescale_ts(&packet, m_inTimeBase, m_ctx->streams[0]->time_base);
  int rc = av_write_frame(m_ctx, &packet);
  if (rc >= 0) {
    // A disk error may surface only when the buffer is emptied, so the context's error is read
    // after the flush.
    avio_flush(m_ctx->pb);
    rc = m_ctx->pb->error;
  }
  if (rc < 0) {
    m_failed = true;
    return rc;
  }
  ++m_packets;
  m_good = avio_tell(m_ctx->pb);
  return 0;
}

std::filesystem::path TSongFile::close(bool cutShort) {
  if (m_ctx && m_ctx->pb) {
    if (m_failed) {
      // Back to the end of the last whole packet: what a failed write left behind it is a torn frame.
      if (::ftruncate(m_fd, m_good) != 0) {
        // Nothing more can be done about it; the frames before it still play.
      }
      // The error would stick and block the trailer, and truncating does not move the file
      // position, hence the seek.
      m_ctx->pb->error = 0;
      avio_seek(m_ctx->pb, m_good, SEEK_SET);
    }
    if (m_packets > 0) av_write_trailer(m_ctx);
    avio_flush(m_ctx->pb);
    // Freed through the context, since FFmpeg may have replaced the buffer given to it.
    av_freep(&m_ctx->pb->buffer);
    avio_context_free(&m_ctx->pb);
  }
  avformat_free_context(m_ctx);
  m_ctx = nullptr;
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  std::error_code ec;
  if (m_path.empty()) return {};
  if (m_packets == 0) {
    std::filesystem::remove(m_path, ec);
    return {};
  }
  const std::string mark(kIncompleteMark);
  // A session's first file may carry the mark already and must not get it twice.
  if (cutShort && !m_stem.ends_with(mark)) {
    const std::filesystem::path to = UniqueFilePath(m_folder, m_stem + mark, m_extension);
    // The rename refuses to replace a file that has just taken the name; the song then keeps its
    // old path, which is returned.
    if (!to.empty() && ::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) m_path = to;
  }
  return m_path;
}

TSongFile::~TSongFile() {
  // After an explicit close both members are cleared, so the work is not done twice.
  if (m_ctx || m_fd >= 0) close(false);
}

}  // namespace player
