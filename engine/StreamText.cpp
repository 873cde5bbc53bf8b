#include "engine/StreamText.h"

#include <utility>

#include "text/Encoding.h"

namespace player {

namespace {

bool IsAsciiLetter(int b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Windows-1252's letters above 0x7F: À..ÿ but × and ÷, and the few of the 0x80..0x9F range.
bool IsCp1252Letter(int b) {
  if (b >= 0xC0) return b != 0xD7 && b != 0xF7;
  switch (b) {
    case 0x83:
    case 0x8A:
    case 0x8C:
    case 0x8E:
    case 0x9A:
    case 0x9C:
    case 0x9E:
    case 0x9F: return true;
    default: return false;
  }
}

// Its punctuation and signs: quotes, dashes, €, …, ™, no-break space, °, « », ¿ and the like.
bool IsCp1252Sign(int b) {
  if (b >= 0xA0 && b <= 0xBF) return true;
  switch (b) {
    case 0x80:
    case 0x82:
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x87:
    case 0x89:
    case 0x8B:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97:
    case 0x99:
    case 0x9B: return true;
    default: return false;
  }
}

// Points for reading the bytes as GB18030: the text is cut into characters as a GB18030 decoder
// cuts it, and each two-byte character scores by how common it is in Chinese text. GB2312's first
// level (lead B0..D7, trail A1..FE) holds the 3755 hanzi that make up nearly all of any title: 3;
// its second level (lead D8..F7) and its full-width punctuation, kana and symbols (lead A1..A9): 1;
// GBK's extensions (a trail below A1): nothing, since Latin-1 text read as GBK lands there. A
// four-byte character (lead, digit, lead, digit) is a pattern no Latin-1 text makes by chance: 2.
int Gb18030Points(std::string_view s) {
  int points = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const int trail = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : -1;
    if (lead < 0x80 || lead == 0x80 || lead == 0xFF || trail < 0) {
      ++i;
      continue;
    }
    if (trail >= '0' && trail <= '9') {
      if (i + 3 < s.size()) points += 2;
      i += 4;
      continue;
    }
    if (trail >= 0xA1 && trail <= 0xFE) {
      if (lead >= 0xB0 && lead <= 0xD7)
        points += 3;
      else if ((lead >= 0xD8 && lead <= 0xF7) || (lead >= 0xA1 && lead <= 0xA9))
        points += 1;
    }
    i += 2;
  }
  return points;
}

// Points for reading them as Windows-1252: European titles are ASCII with a letter here and there
// (ü, ö, é, ç, ñ), each beside an ASCII letter ("Für", "Motörhead", "Canção"): 2 for each such
// letter; its quotes and dashes sit beside a letter or a space ("Don’t", "a – b"): 1 each. Chinese
// text read this way is a run of high bytes whose only ASCII neighbours are at the run's two ends,
// so it scores at most 4 per run, against 3 for every common hanzi in it.
int Cp1252Points(std::string_view s) {
  int points = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) continue;
    const int before = i > 0 ? static_cast<unsigned char>(s[i - 1]) : -1;
    const int after = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : -1;
    const bool besideLetter = IsAsciiLetter(before) || IsAsciiLetter(after);
    if (IsCp1252Letter(b) && besideLetter)
      points += 2;
    else if (IsCp1252Sign(b) && (besideLetter || before == ' ' || after == ' '))
      points += 1;
  }
  return points;
}

// A well-formed UTF-8 title with its control characters (C0, DEL and C1) and trailing blanks taken
// out.
std::string Clean(const std::string& utf8) {
  std::string clean;
  clean.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      ++i;
      continue;
    }
    clean += static_cast<char>(c);
  }
  // Trailing blanks are padding of the metadata block, not part of the title.
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  return clean;
}

}  // namespace

std::string_view IcyTitleBytes(std::string_view block) {
  constexpr std::string_view kKey = "StreamTitle='";
  const auto start = block.find(kKey);
  if (start == std::string_view::npos) return {};
  const auto from = start + kKey.size();
  auto end = block.find("';Stream", from);
  if (end == std::string_view::npos) end = block.rfind('\'');
  if (end == std::string_view::npos || end < from) end = block.size();
  std::string_view title = block.substr(from, end - from);
  if (const auto nul = title.find('\0'); nul != std::string_view::npos) title = title.substr(0, nul);
  return title;
}

// The rule: bytes that are no UTF-8 are GB18030 when they decode as GB18030 and score more points
// as GB18030 than as Windows-1252 (see the two scores above), or as many (the platform's code
// page is GBK, and a tie is most often a title of rare hanzi); otherwise Windows-1252. The guess is
// sure when the winner leads by 2 points or more: one European letter between ASCII letters, one
// common hanzi.
TCharsetGuess GuessTitleCharset(std::string_view bytes) {
  const int latin = Cp1252Points(bytes);
  const int gb = text::Gb18030ToUtf8(bytes) ? Gb18030Points(bytes) : -1;
  if (gb >= latin) return {ETitleCharset::Gb18030, gb - latin >= 2};
  return {ETitleCharset::Cp1252, latin - gb >= 2};
}

std::string TTitleDecoder::toUtf8(std::string_view bytes) {
  if (text::IsUtf8(bytes)) return Clean(std::string(bytes));
  ETitleCharset charset;
  if (m_decided) {
    charset = *m_decided;
  } else {
    const TCharsetGuess guess = GuessTitleCharset(bytes);
    charset = guess.charset;
    if (guess.sure) m_decided = charset;
  }
  if (charset == ETitleCharset::Gb18030) {
    // A GB18030 station's title cut off in the middle of a character reads as Windows-1252 this
    // once; the station stays GB18030.
    if (std::optional<std::string> gb = text::Gb18030ToUtf8(bytes)) return Clean(*gb);
  }
  return Clean(text::Cp1252ToUtf8(bytes));
}

std::string IcyTitle(std::string_view block) { return StreamTextToUtf8(IcyTitleBytes(block)); }

std::string StreamTextToUtf8(std::string_view text) { return TTitleDecoder().toUtf8(text); }

}  // namespace player
