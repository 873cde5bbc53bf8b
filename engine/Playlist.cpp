#include "engine/Playlist.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "engine/PlaylistText.h"
#include "text/Ascii.h"
#include "text/Url.h"

namespace player {
namespace {

using playlist_text::ForEachLine;
using playlist_text::Trim;

// Audio or other binary data is not a playlist: any NUL or a control character other than
// tab, CR and LF rules the body out.
bool LooksLikeText(std::string_view body) {
  return std::none_of(body.begin(), body.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f;
  });
}

bool AllowedScheme(std::string_view scheme) {
  static constexpr std::string_view kAllowed[] = {"http", "https", "mms", "mmsh", "mmst"};
  return std::any_of(std::begin(kAllowed), std::end(kAllowed), [&](std::string_view a) {
    return scheme.size() == a.size() && text::StartsWithNoCase(scheme, a);
  });
}

using text::SchemeOf;

struct TUrlParts {
  std::string scheme, authority, path;
};

// Splits an absolute hierarchical URL (scheme://authority/path...); the query stays in the path
// part, a fragment is dropped. The host comes back in its ASCII form.
bool SplitUrl(std::string_view url, TUrlParts& out) {
  const std::optional<text::TUrl> u = text::SplitUrl(url);
  if (!u || (u->hasUserInfo && u->userInfo.empty())) return false;
  out.scheme = u->scheme;
  out.authority = text::Authority(*u);
  out.path = u->pathAndQuery;
  return true;
}

// RFC 3986 5.2.4, on the path alone (the query is split off first and put back unchanged).
std::string RemoveDotSegments(std::string_view pathAndQuery) {
  const std::size_t q = pathAndQuery.find('?');
  std::string_view in = pathAndQuery.substr(0, q);
  std::vector<std::string_view> segments;
  bool trailingSlash = false;
  std::size_t pos = 1;  // the path starts with '/'
  while (pos <= in.size()) {
    std::size_t end = in.find('/', pos);
    if (end == std::string_view::npos) end = in.size();
    const std::string_view seg = in.substr(pos, end - pos);
    trailingSlash = end < in.size() || seg == "." || seg == "..";
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (seg != ".") {
      segments.push_back(seg);
    }
    pos = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    out += '/';
    out += segments[i];
  }
  if (out.empty() || (trailingSlash && !segments.empty() && !segments.back().empty())) out += '/';
  if (q != std::string_view::npos) out += pathAndQuery.substr(q);
  return out;
}

// Entities of XML plus numeric references; an unknown or broken one is left as it stands.
std::string DecodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    static const std::map<std::string_view, char> kNamed = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    if (auto it = kNamed.find(name); it != kNamed.end()) {
      out += it->second;
      i = semi;
      continue;
    }
    if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::uint32_t cp = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (std::size_t k = hex ? 2 : 1; ok && k < name.size(); ++k) {
        const char c = text::AsciiLower(name[k]);
        int d = -1;
        if (c >= '0' && c <= '9')
          d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          d = c - 'a' + 10;
        ok = d >= 0;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(std::max(d, 0));
      }
      // Only printable ASCII is of use in an address; other characters stay encoded.
      if (ok && cp >= 0x21 && cp < 0x7f) {
        out += static_cast<char>(cp);
        i = semi;
        continue;
      }
    }
    out += '&';
  }
  return out;
}

void Add(TPlaylist& p, std::string_view ref, std::string_view baseUrl, std::string_view title = {}) {
  if (p.entries.size() >= kMaxPlaylistEntries) return;
  std::string url = ResolvePlaylistEntry(ref, baseUrl);
  if (url.empty()) return;
  p.entries.push_back(std::move(url));
  p.titles.emplace_back(title.size() > kMaxPlaylistLine ? std::string_view() : title);
}

// "KeyN=value" lines of the ini-like forms, ordered by N (servers do not always write them in
// order); a key without a number sorts first, a repeated number keeps its first value.
std::map<std::uint32_t, std::string_view> Numbered(std::string_view body, std::string_view key) {
  std::map<std::uint32_t, std::string_view> byNumber;
  ForEachLine(body, [&](std::string_view line) {
    if (!text::StartsWithNoCase(line, key)) return;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view digits = Trim(line.substr(key.size(), eq - key.size()));
    std::uint32_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return;
      if (n < 1000000) n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (byNumber.size() < kMaxPlaylistEntries * 4) byNumber.emplace(n, Trim(line.substr(eq + 1)));
  });
  return byNumber;
}

// titleKey names each entry's title ("Title" of PLS); empty when the form has none.
void ParseNumbered(std::string_view body, std::string_view key, std::string_view titleKey, std::string_view baseUrl,
                   TPlaylist& p) {
  const auto titles = titleKey.empty() ? std::map<std::uint32_t, std::string_view>() : Numbered(body, titleKey);
  for (const auto& [n, value] : Numbered(body, key)) {
    const auto title = titles.find(n);
    Add(p, value, baseUrl, title == titles.end() ? std::string_view() : title->second);
  }
}

// The next markup tag from `pos` on (what stands between '<' and '>'), comments skipped; `pos` moves
// past it. Nothing once the body has no further whole tag.
std::optional<std::string_view> NextTag(std::string_view body, std::size_t& pos) {
  while (pos < body.size()) {
    const std::size_t lt = body.find('<', pos);
    if (lt == std::string_view::npos) return std::nullopt;
    if (body.substr(lt, 4) == "<!--") {
      const std::size_t end = body.find("-->", lt + 4);
      if (end == std::string_view::npos) return std::nullopt;
      pos = end + 3;
      continue;
    }
    const std::size_t gt = body.find('>', lt);
    if (gt == std::string_view::npos) return std::nullopt;
    pos = gt + 1;
    return body.substr(lt + 1, gt - lt - 1);
  }
  return std::nullopt;
}

// <ref href="..."/> and <entryref href="..."/> of ASX, in document order, comments skipped.
void ParseAsx(std::string_view body, std::string_view baseUrl, TPlaylist& p) {
  std::size_t pos = 0;
  while (p.entries.size() < kMaxPlaylistEntries) {
    const std::optional<std::string_view> next = NextTag(body, pos);
    if (!next) break;
    std::string_view tag = *next;
    if (!(text::StartsWithNoCase(tag, "ref") || text::StartsWithNoCase(tag, "entryref"))) continue;
    const std::size_t nameLen = text::StartsWithNoCase(tag, "ref") ? 3 : 8;
    if (tag.size() > nameLen && tag[nameLen] != ' ' && tag[nameLen] != '\t' && tag[nameLen] != '\r' &&
        tag[nameLen] != '\n')
      continue;  // <reference>, <refresh>...
    tag.remove_prefix(nameLen);
    // Attributes: name = "value" | 'value' | value
    std::size_t a = 0;
    while (a < tag.size()) {
      while (a < tag.size() && (tag[a] == ' ' || tag[a] == '\t' || tag[a] == '\r' || tag[a] == '\n')) ++a;
      const std::size_t nameStart = a;
      while (a < tag.size() && tag[a] != '=' && tag[a] != ' ' && tag[a] != '\t' && tag[a] != '/') ++a;
      const std::string_view name = tag.substr(nameStart, a - nameStart);
      while (a < tag.size() && (tag[a] == ' ' || tag[a] == '\t')) ++a;
      if (a >= tag.size() || tag[a] != '=') {
        ++a;
        continue;
      }
      ++a;
      while (a < tag.size() && (tag[a] == ' ' || tag[a] == '\t')) ++a;
      std::string_view value;
      if (a < tag.size() && (tag[a] == '"' || tag[a] == '\'')) {
        const std::size_t close = tag.find(tag[a], a + 1);
        if (close == std::string_view::npos) break;
        value = tag.substr(a + 1, close - a - 1);
        a = close + 1;
      } else {
        const std::size_t start = a;
        while (a < tag.size() && tag[a] != ' ' && tag[a] != '\t' && !(tag[a] == '/' && a + 1 == tag.size())) ++a;
        value = tag.substr(start, a - start);
      }
      if (name.size() == 4 && text::StartsWithNoCase(name, "href")) {
        if (value.size() <= kMaxPlaylistLine) Add(p, Trim(DecodeEntities(value)), baseUrl);
        break;
      }
    }
  }
}

// Whether `tag` (what stands between '<' and '>') is an element named `name`.
bool IsElement(std::string_view tag, std::string_view name) {
  return text::StartsWithNoCase(tag, name) &&
         (tag.size() == name.size() || tag[name.size()] == ' ' || tag[name.size()] == '\t' ||
          tag[name.size()] == '\r' || tag[name.size()] == '\n' || tag[name.size()] == '/');
}

// The first <location> and <title> of each <track> of XSPF, in document order, comments skipped.
// The playlist's own <location> (where the playlist itself lives) and <title> belong to no track.
void ParseXspf(std::string_view body, std::string_view baseUrl, TPlaylist& p) {
  std::size_t pos = 0;
  bool inTrack = false;
  std::string_view location, title;
  while (p.entries.size() < kMaxPlaylistEntries) {
    const std::optional<std::string_view> next = NextTag(body, pos);
    if (!next) break;
    const std::string_view tag = *next;
    if (IsElement(tag, "track")) {
      inTrack = tag.back() != '/';
      location = title = {};
      continue;
    }
    if (IsElement(tag, "/track")) {
      if (inTrack && !location.empty() && location.size() <= kMaxPlaylistLine)
        Add(p, Trim(DecodeEntities(location)), baseUrl, DecodeEntities(Trim(title)));
      inTrack = false;
      continue;
    }
    const bool isLocation = IsElement(tag, "location");
    if (!inTrack || !(isLocation || IsElement(tag, "title")) || tag.back() == '/') continue;
    const std::size_t close = body.find("</", pos);
    if (close == std::string_view::npos) break;
    const std::string_view value = body.substr(pos, close - pos);
    if (isLocation && location.empty())
      location = value;
    else if (!isLocation && title.empty() && value.size() <= kMaxPlaylistLine)
      title = value;
    pos = close;
  }
}

bool IsMpegUrlType(std::string_view contentType) { return text::ContainsNoCase(contentType, "mpegurl"); }

}  // namespace

std::string ResolvePlaylistEntry(std::string_view ref, std::string_view baseUrl) {
  ref = Trim(ref);
  if (ref.empty() || ref.size() > kMaxPlaylistLine) return {};
  std::string cleaned;
  for (char ch : ref) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return {};
    if (c == ' ')
      cleaned += "%20";
    else
      cleaned += ch;
  }
  TUrlParts parts;
  if (!SchemeOf(cleaned).empty()) {
    if (!AllowedScheme(SchemeOf(cleaned)) || !SplitUrl(cleaned, parts)) return {};
  } else {
    TUrlParts base;
    if (!SplitUrl(baseUrl, base) || !AllowedScheme(base.scheme)) return {};
    parts.scheme = base.scheme;
    if (cleaned.rfind("//", 0) == 0) {
      if (!SplitUrl(parts.scheme + ":" + cleaned, parts)) return {};
    } else {
      parts.authority = base.authority;
      const std::string_view r = std::string_view(cleaned).substr(0, cleaned.find('#'));
      const std::string basePath = base.path.substr(0, base.path.find('?'));
      if (r.empty())
        parts.path = base.path;
      else if (r.front() == '/')
        parts.path = std::string(r);
      else if (r.front() == '?')
        parts.path = basePath + std::string(r);
      else
        parts.path = basePath.substr(0, basePath.rfind('/') + 1) + std::string(r);
    }
  }
  std::string out = parts.scheme + "://" + parts.authority + RemoveDotSegments(parts.path);
  if (out.size() > kMaxPlaylistLine) return {};
  return out;
}

TPlaylist ParsePlaylist(std::string_view body, std::string_view contentType, std::string_view baseUrl) {
  TPlaylist p;
  if (body.size() > kMaxPlaylistBytes) return p;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  if (!LooksLikeText(body)) return p;
  const std::string_view trimmed = Trim(body);

  if (text::StartsWithNoCase(trimmed, "[playlist]")) {
    p.kind = EPlaylistKind::Pls;
    ParseNumbered(trimmed, "File", "Title", baseUrl, p);
    return p;
  }
  if (text::StartsWithNoCase(trimmed, "[reference]")) {
    p.kind = EPlaylistKind::Reference;
    ParseNumbered(trimmed, "Ref", {}, baseUrl, p);
    return p;
  }
  if (trimmed.substr(0, 1) == "<") {
    // An XML declaration or comments may come before the root element.
    std::string_view head = trimmed.substr(0, std::min<std::size_t>(trimmed.size(), kMaxPlaylistLine));
    std::size_t pos = 0;
    while (pos < head.size()) {
      const std::size_t lt = head.find('<', pos);
      if (lt == std::string_view::npos) break;
      if (head.substr(lt, 2) == "<?" || head.substr(lt, 4) == "<!--") {
        const std::size_t end = head.find(head[lt + 1] == '?' ? "?>" : "-->", lt);
        if (end == std::string_view::npos) break;
        pos = end + 2;
        continue;
      }
      if (text::StartsWithNoCase(head.substr(lt), "<asx")) {
        p.kind = EPlaylistKind::Asx;
        ParseAsx(trimmed.substr(lt), baseUrl, p);
      } else if (text::StartsWithNoCase(head.substr(lt), "<playlist")) {
        p.kind = EPlaylistKind::Xspf;
        ParseXspf(trimmed.substr(lt), baseUrl, p);
      }
      break;
    }
    return p;
  }

  const bool extended = text::StartsWithNoCase(trimmed, "#EXTM3U");
  bool hls = false;
  bool allAddresses = true;
  std::vector<std::pair<std::string_view, std::string_view>> lines;  // address, its #EXTINF title
  std::string_view title;
  ForEachLine(trimmed, [&](std::string_view line) {
    if (line.empty()) return;
    if (line.front() == '#') {
      if (text::StartsWithNoCase(line, "#EXT-X-")) hls = true;
      if (text::StartsWithNoCase(line, "#EXTINF:")) {
        const std::size_t comma = line.find(',');
        title = comma == std::string_view::npos ? std::string_view() : Trim(line.substr(comma + 1));
      }
      return;
    }
    if (SchemeOf(line).empty() || line.find("://") == std::string_view::npos) allAddresses = false;
    if (lines.size() < kMaxPlaylistEntries * 4) lines.emplace_back(line, title);
    title = {};
  });
  if (extended && hls) {
    p.kind = EPlaylistKind::Hls;
    return p;
  }
  // Without the header, a plain list of addresses only; a text page with something else in it is
  // not taken for a playlist unless the server said it is one.
  const bool relativeAllowed = extended || IsMpegUrlType(contentType);
  if (!relativeAllowed && (!allAddresses || lines.empty())) return p;
  for (const auto& [line, name] : lines) Add(p, line, baseUrl, name);
  if (extended || !p.entries.empty()) p.kind = EPlaylistKind::M3u;
  return p;
}

}  // namespace player
