#include <gtest/gtest.h>

#include "shell/Gbk.h"

namespace {

TEST(Gbk, ChineseTakesTwoBytesAndRoundTrips) {
  const std::string gbk = shell::Utf8ToGbk("Velnor播放器");
  EXPECT_EQ(gbk, std::string("Velnor\xB2\xA5\xB7\xC5\xC6\xF7"));
  EXPECT_EQ(shell::GbkToUtf8(gbk), "Velnor播放器");
}

TEST(Gbk, WhatGbkCannotHoldBecomesQuestionMarks) {
  const struct {
    std::string utf8, gbk;
  } cases[] = {
      // clang-format off
      {"a\xF0\x9F\x8E\xB5" "b", "a?b"},      // a character outside GBK
      {"\xE6\x92" "x", "?x"},                // a truncated sequence does not swallow the next character
      {"\xFF\xFE", "??"},                    // bytes that start no sequence
      {"\xE6\x92\xAD\xE6", "\xB2\xA5?"},     // truncated at the very end
      {"", ""},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(shell::Utf8ToGbk(c.utf8), c.gbk) << c.utf8;
}

// clang-format off
TEST(Gbk, MalformedGbkDecodesToReplacementCharacters) {
  EXPECT_EQ(shell::GbkToUtf8("A\xB2"), "A\xEF\xBF\xBD");         // lead byte without its trail
  EXPECT_EQ(shell::GbkToUtf8("\xB2\xA5\xFF" "B"), "播\xEF\xBF\xBD" "B");
}
// clang-format on

}  // namespace
