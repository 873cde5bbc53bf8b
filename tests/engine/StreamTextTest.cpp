#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/StreamText.h"
#include "text/Encoding.h"

namespace {

// Whatever a station sends, the title handed on is well-formed UTF-8: it goes on to Qt, to the
// tray and over D-Bus, which refuses anything else.
TEST(StreamText, TitlesComeOutAsWellFormedUtf8) {
  const struct {
    const char* name;
    std::string bytes;
    const char* want;  // nullptr: only its well-formedness is checked
  } cases[] = {
      {"UTF-8 stays", "晚间新闻 - It's live", "晚间新闻 - It's live"},
      {"GBK is read as GBK", "\xCD\xED\xBC\xE4\xD0\xC2\xCE\xC5", "晚间新闻"},
      {"GB18030 four-byte form", "\x95\x32\x82\x36", "\xF0\xA0\x80\x80"},
      {"Latin-1 when GBK fails too", "caf\xE9", "café"},
      {"control characters go",
       "a\x01"
       "b\x7F"
       "c",
       "abc"},
      {"trailing blanks go", "Title   ", "Title"},
      {"encoded surrogate is no UTF-8", "\xED\xA0\x80", nullptr},
      {"overlong form is no UTF-8", "\xC0\xAF", nullptr},
      {"code point beyond U+10FFFF is no UTF-8", "\xF4\x90\x80\x80", nullptr},
  };
  for (const auto& c : cases) {
    const std::string title = player::StreamTextToUtf8(c.bytes);
    EXPECT_TRUE(text::IsUtf8(title)) << c.name;
    if (c.want) {
      EXPECT_EQ(title, c.want) << c.name;
    }
  }
}

// The charset rule on titles met one at a time, each as the first a station sends. Latin-1 and
// GBK text both decode as the other (ü followed by r is a valid GBK pair), so each case here is
// one a wrong rule gets wrong.
TEST(TitleCharset, EachTitleIsReadByWhatItsBytesLookLike) {
  const struct {
    const char* name;
    std::string bytes;
    const char* want;
  } cases[] = {
      {"Latin-1 umlaut between letters", "F\xFCr Elise", "Für Elise"},
      {"Latin-1 band name", "Mot\xF6rhead - Ace of Spades", "Motörhead - Ace of Spades"},
      {"Latin-1 accent before a blank", "Caf\xE9 del Mar", "Café del Mar"},
      {"Latin-1 capital at the start",
       "\xC7"
       "a ira",
       "Ça ira"},
      {"Latin-1 letters side by side make a GBK hanzi", "Can\xE7\xE3o do Mar", "Canção do Mar"},
      {"CP1252 apostrophe", "Don\x92t Stop Me Now", "Don’t Stop Me Now"},
      {"CP1252 quotes", "\x93Hello\x94", "“Hello”"},
      {"CP1252 dash between blanks", "Sigur R\xF3s \x96 Hopp\xEDpolla", "Sigur Rós – Hoppípolla"},
      {"CP1252 euro", "Hits f\xFCr 10 \x80", "Hits für 10 €"},
      {"GBK artist and song", "\xD6\xDC\xBD\xDC\xC2\xD7 - \xC7\xE7\xCC\xEC", "周杰伦 - 晴天"},
      {"GBK after an ASCII name", "Beyond - \xBA\xA3\xC0\xAB\xCC\xEC\xBF\xD5", "Beyond - 海阔天空"},
      {"GBK right after ASCII letters", "DJ\xCD\xED\xBC\xE4", "DJ晚间"},
      {"GBK full-width brackets", "\xA1\xB6\xC7\xE7\xCC\xEC\xA1\xB7", "《晴天》"},
      {"GBK one common hanzi", "\xCD\xED", "晚"},
      {"GBK second-level hanzi", "\xF1\xBC\xCE\xA8", "窦唯"},
      {"UTF-8 Latin stays", "Für Elise", "Für Elise"},
      {"UTF-8 Chinese stays", "周杰伦 - 晴天", "周杰伦 - 晴天"},
      {"ASCII stays", "Ace of Spades", "Ace of Spades"},
      // Too little to tell: one hanzi between ASCII letters reads as two Latin letters there.
      {"ambiguous: one GBK hanzi between letters",
       "A\xCD\xED"
       "B",
       "AÍíB"},
      {"ambiguous: two Latin capitals alone", "\xC0\xC8", "廊"},
  };
  for (const auto& c : cases) EXPECT_EQ(player::StreamTextToUtf8(c.bytes), c.want) << c.name;
}

// A station's first clear title decides its charset; an unclear one later is read the same way,
// and an unclear one first decides nothing.
TEST(TitleCharset, AStationKeepsTheCharsetItsFirstClearTitleShowed) {
  const struct {
    const char* name;
    std::vector<std::string> titles;
    std::vector<std::string> want;
  } cases[] = {
      {"GBK station, then a hanzi between letters",
       {"\xD6\xDC\xBD\xDC\xC2\xD7",
        "A\xCD\xED"
        "B"},
       {"周杰伦", "A晚B"}},
      {"Latin-1 station, then two capitals alone", {"Mot\xF6rhead", "\xC0\xC8"}, {"Motörhead", "ÀÈ"}},
      {"a UTF-8 Chinese title decides nothing", {"晴天", "F\xFCr Elise", "\xC0\xC8"}, {"晴天", "Für Elise", "ÀÈ"}},
      {"an unclear first title decides nothing",
       {"A\xCD\xED"
        "B",
        "\xCD\xED\xBC\xE4"},
       {"AÍíB", "晚间"}},
      {"a GBK station's cut-off title reads as CP1252 once",
       {"\xCD\xED", "\xCD\xED\xBC", "\xBC\xE4"},
       {"晚", "Íí¼", "间"}},
  };
  for (const auto& c : cases) {
    player::TTitleDecoder decoder;
    for (std::size_t i = 0; i < c.titles.size(); ++i)
      EXPECT_EQ(decoder.toUtf8(c.titles[i]), c.want[i]) << c.name << ", title " << i + 1;
  }
}

}  // namespace
