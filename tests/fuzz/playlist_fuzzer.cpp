// libFuzzer target for the playlist recogniser.
//
// Input layout: byte 0 picks the content type the server claimed, byte 1 the address the body came
// from; the rest is the body. Checked for every input:
// - the bounds hold: at most the maximum number of entries, nothing parsed from an over-long body;
// - every entry is an absolute address of a streaming scheme, with a host, without control
//   characters or blanks, and no longer than a line may be;
// - an entry is already resolved: resolving it again, against any base, gives it back unchanged;
// - HLS carries no entries; the result does not depend on anything but the input.

#include "engine/Playlist.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

constexpr std::string_view kTypes[] = {
    "",          "audio/x-mpegurl", "audio/x-scpls", "video/x-ms-asf", "application/vnd.apple.mpegurl",
    "text/html", "audio/mpeg",      "audio/mpegurl"};
constexpr std::string_view kBases[] = {"http://r.example:8000/a/b/list.pls?x=1",
                                       "mms://wm.example/cnr1",
                                       "https://r.example/",
                                       "file:///tmp/list.m3u",
                                       "",
                                       "http://r.example",
                                       "mmsh://r.example/a/../b/./c",
                                       "garbage"};

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

void checkEntry(const std::string& e) {
  check(StartsWith(e, "http://") || StartsWith(e, "https://") || StartsWith(e, "mms://") || StartsWith(e, "mmsh://") ||
            StartsWith(e, "mmst://"),
        "entry of a streaming scheme");
  const std::size_t hostStart = e.find("://") + 3;
  check(hostStart < e.size() && e[hostStart] != '/' && e[hostStart] != '?', "entry has a host");
  check(e.size() <= player::kMaxPlaylistLine, "entry within the line bound");
  for (char ch : e) {
    const auto c = static_cast<unsigned char>(ch);
    check(c > 0x20 && c != 0x7f, "no control characters or blanks in an entry");
  }
  check(e.find('#') == std::string::npos, "no fragment in an entry");
  for (std::string_view base : kBases) check(player::ResolvePlaylistEntry(e, base) == e, "an entry resolves to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view type = kTypes[data[0] % std::size(kTypes)];
  const std::string_view base = kBases[data[1] % std::size(kBases)];
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

  const player::TPlaylist p = player::ParsePlaylist(body, type, base);
  check(p.entries.size() <= player::kMaxPlaylistEntries, "entry count bound");
  if (body.size() > player::kMaxPlaylistBytes) check(p.kind == player::EPlaylistKind::None, "body size bound");
  if (p.kind == player::EPlaylistKind::Hls) check(p.entries.empty(), "HLS is left to the demuxer");
  if (p.kind == player::EPlaylistKind::None) check(p.entries.empty(), "no entries without a kind");
  for (const std::string& e : p.entries) checkEntry(e);

  const player::TPlaylist again = player::ParsePlaylist(std::string(body), type, base);
  check(again.kind == p.kind && again.entries == p.entries, "same input, same result");
  return 0;
}
