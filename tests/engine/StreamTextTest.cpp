#include <gtest/gtest.h>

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

}  // namespace
