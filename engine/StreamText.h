#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace player {

// The raw bytes of the title in an ICY metadata block ("StreamTitle='…';StreamUrl='…';"); empty
// when the block carries none. Titles may contain quotes: the title ends at the last "';" before
// the next field, or at the block's last quote.
std::string_view IcyTitleBytes(std::string_view block);

// The charsets a station's titles come in when they are not UTF-8.
enum class ETitleCharset { Gb18030, Cp1252 };

// What the bytes of one title that is no UTF-8 look like: GB18030 (Chinese) or Windows-1252
// (Latin-1 and its Windows punctuation), with how sure the guess is. The rule is in StreamText.cpp.
struct TCharsetGuess {
  ETitleCharset charset;
  bool sure;
};
TCharsetGuess GuessTitleCharset(std::string_view bytes);

// Reads one station's titles. UTF-8 stays as it is; any other title is GB18030 or Windows-1252,
// and the first title that shows clearly which decides it for every later one from the station: a
// short title alone ("A晚B", "ÀÈ") says little, the station's earlier titles say more. Control
// characters go.
class TTitleDecoder {
 public:
  // `decided`: what the station's titles were found to be before, if anything.
  explicit TTitleDecoder(std::optional<ETitleCharset> decided = std::nullopt) : m_decided(decided) {}
  std::string toUtf8(std::string_view bytes);
  std::optional<ETitleCharset> decided() const { return m_decided; }

 private:
  std::optional<ETitleCharset> m_decided;
};

// The title in an ICY metadata block, as UTF-8, read on its own (no station's earlier titles).
std::string IcyTitle(std::string_view block);
// A stream text read on its own, as TTitleDecoder reads a station's first title.
std::string StreamTextToUtf8(std::string_view text);

}  // namespace player
