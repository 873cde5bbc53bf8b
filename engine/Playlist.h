#pragma once
// Recognising a reply that points onward instead of carrying audio: the playlist files radio servers
// hand out. Pure: no I/O, bounded in time and memory by the sizes below whatever the body holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace player {

enum class EPlaylistKind { None, M3u, Pls, Asx, Reference, Hls, Xspf };

struct TPlaylist {
  EPlaylistKind kind = EPlaylistKind::None;
  // Absolute URLs, in the playlist's order. Empty for HLS (FFmpeg's own demuxer plays those) and for
  // a recognised playlist without a single usable entry.
  std::vector<std::string> entries;
  // The name each entry's list gives it (#EXTINF, TitleN, <title>), "" when none; as many as entries.
  std::vector<std::string> titles;
};

constexpr std::size_t kMaxPlaylistEntries = 64;
constexpr std::size_t kMaxPlaylistBytes = 64 * 1024;
constexpr std::size_t kMaxPlaylistLine = 4 * 1024;

// The body decides what it is: .m3u/.m3u8 without HLS tags, .pls, .asx, .xspf, the "[Reference]" form
// of media servers, or HLS (#EXTM3U with #EXT-X- tags). contentType only lets a headerless m3u have
// relative entries. Entries are resolved against baseUrl and kept only for http, https, mms, mmsh
// and mmst; anything else (file:, data:, javascript:, rtsp:...) is dropped. Bodies over
// kMaxPlaylistBytes are not parsed (kind None); lines and values over kMaxPlaylistLine are ignored;
// at most kMaxPlaylistEntries entries are kept.
TPlaylist ParsePlaylist(std::string_view body, std::string_view contentType, std::string_view baseUrl);

// What the engine plays of an HLS master playlist: one audio rendition, so that nothing else (video
// variants, other bit rates) is ever fetched.
struct THlsChoice {
  bool master = false;  // the body lists variants (#EXT-X-STREAM-INF) or renditions (#EXT-X-MEDIA)
  std::string url;      // absolute; empty for a master without a usable choice, or with too many variants
  // A media playlist's #EXT-X-TARGETDURATION, at most kMaxHlsTargetSeconds; 0 when it names none.
  int targetSeconds = 0;
};

constexpr int kMaxHlsTargetSeconds = 30;

constexpr std::size_t kMaxHlsVariants = 64;

// An audio-only variant of the highest bandwidth when there is one; otherwise the audio rendition
// (default first) of the lowest-bandwidth variant, or that variant itself. A master listing more than
// kMaxHlsVariants variants or renditions is refused whole: no station needs more, and a bomb's size
// must not decide what is fetched. Bounded by the body's size; lines over kMaxPlaylistLine are ignored.
THlsChoice ChooseHlsRendition(std::string_view body, std::string_view baseUrl);

// baseUrl and ref resolved to one absolute URL of an allowed scheme, or empty when that is not
// possible (disallowed scheme, no usable base, control characters, too long).
std::string ResolvePlaylistEntry(std::string_view ref, std::string_view baseUrl);

}  // namespace player
