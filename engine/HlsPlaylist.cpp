// What the engine plays of an HLS master playlist.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Playlist.h"
#include "engine/PlaylistText.h"
#include "text/Ascii.h"

namespace player {
namespace {

using playlist_text::ForEachLine;
using playlist_text::Trim;

// The value of one attribute of an HLS tag's list (NAME=value,NAME="quoted, value"), or empty.
std::string_view HlsAttribute(std::string_view list, std::string_view name) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    const std::size_t eq = list.find('=', pos);
    if (eq == std::string_view::npos) return {};
    const std::string_view key = Trim(list.substr(pos, eq - pos));
    std::size_t end;
    std::string_view value;
    if (eq + 1 < list.size() && list[eq + 1] == '"') {
      const std::size_t close = list.find('"', eq + 2);
      if (close == std::string_view::npos) return {};
      value = list.substr(eq + 2, close - eq - 2);
      // Searching on from the closing quote skips commas inside the value: after
      // CODECS="mp4a.40.2,avc1",BANDWIDTH=1 the next attribute read is BANDWIDTH.
      end = list.find(',', close);
    } else {
      end = list.find(',', eq);
      value = list.substr(eq + 1, end == std::string_view::npos ? std::string_view::npos : end - eq - 1);
    }
    // Equal lengths turn the prefix test into a whole-name match that ignores case; without them
    // AUDIO would also match a longer name beginning with it.
    if (key.size() == name.size() && text::StartsWithNoCase(key, name)) return value;
    if (end == std::string_view::npos) return {};
    pos = end + 1;
  }
  return {};
}

// A CODECS list naming nothing but audio codecs.
bool AudioOnlyCodecs(std::string_view codecs) {
  // A missing or blank list says nothing about video, so it does not count as audio only.
  if (Trim(codecs).empty()) return false;
  static constexpr std::string_view kAudio[] = {"mp4a", "ac-3", "ec-3", "mp3", "opus", "flac", "vorbis", "alac"};
  std::size_t pos = 0;
  while (pos <= codecs.size()) {
    std::size_t end = codecs.find(',', pos);
    if (end == std::string_view::npos) end = codecs.size();
    const std::string_view codec = Trim(codecs.substr(pos, end - pos));
    // Matching by prefix lets mp4a.40.2 pass as mp4a, while a single avc1 entry fails the whole
    // list. The empty entry after a trailing comma fails it too.
    if (std::none_of(std::begin(kAudio), std::end(kAudio),
                     [&](std::string_view a) { return text::StartsWithNoCase(codec, a); }))
      return false;
    pos = end + 1;
  }
  return true;
}

// Reads the leading digits, so a missing or non-numeric value gives 0 and ranks lowest. The test
// against 2^50 comes before the multiplication, so the result stays near 10 * 2^50 and cannot
// overflow 64 bits.
std::int64_t Bandwidth(std::string_view attributes) {
  const std::string_view text = HlsAttribute(attributes, "BANDWIDTH");
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > (std::int64_t{1} << 50)) return value;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Gathers variants and audio renditions in one pass over the lines, then picks one address. A body
// without a master tag, or with more than kMaxHlsVariants of either kind, returns before the
// choice, keeping any targetSeconds already read.
THlsChoice ChooseHlsRendition(std::string_view body, std::string_view baseUrl) {
  struct TVariant {
    std::string_view attributes, uri;
  };
  struct TRendition {
    std::string_view group, uri;
    bool isDefault;
  };
  THlsChoice choice;
  std::vector<TVariant> variants;
  std::vector<TRendition> renditions;
  bool tooMany = false;
  bool uriNext = false;
  ForEachLine(body, [&](std::string_view line) {
    if (line.empty() || tooMany) return;
    if (text::StartsWithNoCase(line, "#EXT-X-STREAM-INF:")) {
      choice.master = true;
      tooMany = variants.size() == kMaxHlsVariants;
      if (!tooMany) variants.push_back({line.substr(18), {}});
      uriNext = !tooMany;
    } else if (text::StartsWithNoCase(line, "#EXT-X-MEDIA:")) {
      choice.master = true;
      const std::string_view attributes = line.substr(13);
      const std::string_view type = HlsAttribute(attributes, "TYPE");
      const std::string_view uri = HlsAttribute(attributes, "URI");
      if (type.size() != 5 || !text::StartsWithNoCase(type, "AUDIO") || uri.empty()) return;
      tooMany = renditions.size() == kMaxHlsVariants;
      if (!tooMany)
        renditions.push_back({HlsAttribute(attributes, "GROUP-ID"), uri,
                              text::StartsWithNoCase(HlsAttribute(attributes, "DEFAULT"), "YES")});
    } else if (text::StartsWithNoCase(line, "#EXT-X-TARGETDURATION:")) {
      int seconds = 0;
      for (char c : line.substr(22)) {
        if (c < '0' || c > '9') break;
        // Capped after every digit, so a long run of digits cannot grow the sum without bound.
        seconds = std::min(seconds * 10 + (c - '0'), kMaxHlsTargetSeconds);
      }
      choice.targetSeconds = seconds;
    } else if (line.front() != '#' && uriNext) {
      // Tags and comments between a variant's tag and its address are passed over. A second
      // variant tag before the address leaves the earlier variant without one, and it is dropped
      // below.
      variants.back().uri = line;
      uriNext = false;
    }
  });
  if (!choice.master || tooMany) return choice;
  std::erase_if(variants, [](const TVariant& v) { return v.uri.empty(); });

  // The audio-only variant with the highest bandwidth wins over everything else: of audio at 64000
  // and 128000 and video at 800000, the 128000 one is taken. The lowest variant serves only when
  // none is audio only. Ties keep the earlier entry.
  const TVariant* audioOnly = nullptr;
  const TVariant* lowest = nullptr;
  for (const TVariant& v : variants) {
    if (AudioOnlyCodecs(HlsAttribute(v.attributes, "CODECS")) &&
        (!audioOnly || Bandwidth(v.attributes) > Bandwidth(audioOnly->attributes)))
      audioOnly = &v;
    if (!lowest || Bandwidth(v.attributes) < Bandwidth(lowest->attributes)) lowest = &v;
  }
  std::string_view pick;
  if (audioOnly) {
    pick = audioOnly->uri;
  } else {
    // A variant with video carries its sound in a rendition of its own when it names an audio group
    // whose renditions have addresses; the rendition alone is what a radio needs.
    const std::string_view group = lowest ? HlsAttribute(lowest->attributes, "AUDIO") : std::string_view();
    const TRendition* rendition = nullptr;
    for (const TRendition& r : renditions) {
      // The group's first default rendition wins, or else its first one; when no group is named,
      // every rendition qualifies.
      if ((group.empty() || r.group == group) && (!rendition || (r.isDefault && !rendition->isDefault))) rendition = &r;
    }
    if (rendition)
      pick = rendition->uri;
    else if (lowest)
      pick = lowest->uri;
  }
  if (!pick.empty()) choice.url = ResolvePlaylistEntry(pick, baseUrl);
  return choice;
}

}  // namespace player
