#pragma once
// The line reading the playlist forms share: blanks trimmed, lines bounded. Internal to the playlist
// reader (Playlist.cpp, HlsPlaylist.cpp).

#include <cstddef>
#include <string_view>

#include "engine/Playlist.h"

namespace player::playlist_text {

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Lines end at LF, CR LF or a lone CR; a line longer than the bound comes back empty, so it is
// ignored without being cut into something that looks like an address.
template <class F>
void ForEachLine(std::string_view body, F&& f) {
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t end = body.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = body.substr(pos, end - pos);
    f(line.size() > kMaxPlaylistLine ? std::string_view() : Trim(line));
    pos = end;
    if (pos < body.size() && body[pos] == '\r') ++pos;
    if (pos < body.size() && body[pos] == '\n') ++pos;
  }
}

}  // namespace player::playlist_text
