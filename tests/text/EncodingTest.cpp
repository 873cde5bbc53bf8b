/*
 * Checks the text conversions between UTF-8 and UTF-16, GBK, GB18030, Latin-1 and code page 1252
 * against literals written out as bytes. Two ways of meeting bad input are pinned down: the UTF
 * and GBK converters put a replacement in the output and carry on, while Gb18030ToUtf8 gives no
 * value. The replacement is U+FFFD where the target is Unicode and '?' where it is GBK. The tests
 * share no state, and a table row prints its name or its input when it fails.
 */
#include <gtest/gtest.h>

#include "text/Encoding.h"

namespace {

// Each row is converted in both directions. Outside the BMP a character needs a surrogate pair:
// 0x1F3B5 - 0x10000 = 0xF3B5, whose upper ten bits 0x3C give D83C and lower ten bits 0x3B5 give
// DFB5. Literals are split before a "b" because a hex escape would otherwise swallow it as a
// digit.
TEST(Utf8Utf16, WellFormedTextRoundTrips) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"empty", "", u""},
      {"ASCII", "Velnor 1.0", u"Velnor 1.0"},
      {"two-byte", "café", u"caf\u00e9"},
      {"Chinese", "晚间新闻", u"\u665a\u95f4\u65b0\u95fb"},
      {"outside the BMP",
       "a\xF0\x9F\x8E\xB5"
       "b",
       u"a\xD83C\xDFB5"
       "b"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Utf8ToUtf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(text::Utf16ToUtf8(c.utf16), c.utf8) << c.name;
    EXPECT_TRUE(text::IsUtf8(c.utf8)) << c.name;
  }
}

// A surrogate without its partner has no UTF-8 form, so each one becomes EF BF BD and its
// neighbours survive.
TEST(Utf8Utf16, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(text::Utf16ToUtf8(u"a\xD800"
                              "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(text::Utf16ToUtf8(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // pair in the wrong order
  EXPECT_EQ(text::Utf16ToUtf8(u"x\xDBFF"), "x\xEF\xBF\xBD");                  // high surrogate at the end
}

// The count of replacements depends on how far a sequence stays valid. E6 92 is a correct start,
// so both bytes share one U+FFFD; after E0 the byte 80 is already out of range, so E0 80 AF gives
// three.
TEST(Utf8Utf16, MalformedUtf8BecomesOneReplacementPerBrokenSequence) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"byte that starts nothing",
       "a\xFF"
       "b",
       u"a\xFFFD"
       "b"},
      {"lone continuation byte", "\x80", u"\xFFFD"},
      {"truncated sequence keeps the next character",
       "\xE6\x92"
       "x",
       u"\xFFFD"
       "x"},
      {"truncated at the very end", "\xE6\x92\xAD\xE6", u"\u64ad\xFFFD"},
      {"overlong slash", "\xC0\xAF", u"\xFFFD\xFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Utf8ToUtf16(c.utf8), c.utf16) << c.name;
    // The converted text cannot prove an error, since well-formed input may itself contain U+FFFD;
    // IsUtf8 tells the two apart.
    EXPECT_FALSE(text::IsUtf8(c.utf8)) << c.name;
  }
}

TEST(Gbk, ChineseTakesTwoBytesAndRoundTrips) {
  const std::string gbk = text::Utf8ToGbk("Velnor播放器");
  EXPECT_EQ(gbk, std::string("Velnor\xB2\xA5\xB7\xC5\xC6\xF7"));
  EXPECT_EQ(text::GbkToUtf8(gbk), "Velnor播放器");
}

// The tray's limit is counted in these bytes, so each kind of character must count as the
// platform's code page 936 counts it.
TEST(Gbk, ByteLengthsAreThoseOfCodePage936) {
  // 31 Chinese characters are 93 bytes in UTF-8 but 62 here, so a length taken from the UTF-8 text
  // would be wrong for the limit.
  const struct {
    const char* name;
    const char* utf8;
    std::size_t bytes;
  } cases[] = {
      {"ASCII", "Velnor", 6},
      {"Chinese", "中国之声", 8},
      {"full-width punctuation", "（正在缓冲）", 12},
      {"euro sign is one byte", "€", 1},
      {"middle dot", "·", 2},
      {"character outside GBK counts as its '?'", "\xF0\x9F\x8E\xB5", 1},
      {"31 Chinese characters", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一", 62},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Utf8ToGbk(c.utf8).size(), c.bytes) << c.name;
}

TEST(Gbk, WhatGbkCannotHoldBecomesQuestionMarks) {
  const struct {
    std::string utf8, gbk;
  } cases[] = {
      {"a\xF0\x9F\x8E\xB5"
       "b",
       "a?b"},  // a character outside GBK
      {"\xE6\x92"
       "x",
       "?x"},                             // a truncated sequence does not swallow the next character
      {"\xFF\xFE", "??"},                 // bytes that start no sequence
      {"\xE6\x92\xAD\xE6", "\xB2\xA5?"},  // truncated at the very end
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Utf8ToGbk(c.utf8), c.gbk) << c.utf8;
}

TEST(Gbk, MalformedGbkDecodesToReplacementCharacters) {
  EXPECT_EQ(text::GbkToUtf8("A\xB2"), "A\xEF\xBF\xBD");  // lead byte without its trail
  EXPECT_EQ(text::GbkToUtf8("\xB2\xA5\xFF"
                            "B"),
            "播\xEF\xBF\xBD"
            "B");
}

// Four-byte codes count upwards from 90 30 81 30 = U+10000. For 95 32 82 36 that is 5*12600 +
// 2*1260 + 1*10 + 6 = 65536 further, giving U+20000.
TEST(Gb18030, DecodesGbkTextAndItsOwnFourByteForms) {
  EXPECT_EQ(text::Gb18030ToUtf8("\xCD\xED\xBC\xE4\xD0\xC2\xCE\xC5"), "晚间新闻");
  EXPECT_EQ(text::Gb18030ToUtf8("a\x81\x30\x81\x30"
                                "b"),
            "a\u0080b");
  EXPECT_EQ(text::Gb18030ToUtf8("\x95\x32\x82\x36"), "\xF0\xA0\x80\x80");  // U+20000
  EXPECT_EQ(text::Gb18030ToUtf8(""), "");
}

// One bad byte refuses the whole input, even the good 'a' before 0xFF. An empty input is
// different: it yields an empty string.
TEST(Gb18030, RefusesWhatIsNoGb18030) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"lead byte at the end", "\xCD"},
      {"invalid trail byte", "\xCD\x20"},
      {"lone 0xFF", "a\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Gb18030ToUtf8(c.bytes), std::nullopt) << c.name;
}

TEST(Latin1, EveryByteIsItsOwnCodePoint) {
  EXPECT_EQ(text::Latin1ToUtf8("caf\xE9"), "café");
  EXPECT_EQ(text::Latin1ToUtf8("\x80\xFF"), "\u0080\u00ff");
  EXPECT_EQ(text::Latin1ToUtf8(""), "");
}

// Windows software writes its curly quotes and dashes into Latin-1 titles; read as Latin-1 they
// would be invisible control characters.
TEST(Cp1252, HighControlRangeHoldsWindowsPunctuation) {
  // The bytes without a character in this code page keep their Latin-1 value, so they too convert
  // to something.
  const struct {
    const char* name;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"letters above 0xA0 as Latin-1", "F\xFCr Elise", "Für Elise"},
      {"curly apostrophe", "Don\x92t", "Don’t"},
      {"curly quotes", "\x93Hi\x94", "“Hi”"},
      {"en and em dash",
       "a\x96"
       "b\x97",
       "a–b—"},
      {"euro, ellipsis, trade mark", "\x80\x85\x99", "€…™"},
      {"letters of the control range", "\x8A\x9A\x8C\x9C\x9F", "ŠšŒœŸ"},
      {"undefined bytes stay Latin-1", "\x81\x8D\x8F\x90\x9D", "\u0081\u008d\u008f\u0090\u009d"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Cp1252ToUtf8(c.bytes), c.utf8) << c.name;
}

}  // namespace
