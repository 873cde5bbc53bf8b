#include "engine/StreamText.h"

#include <iconv.h>

namespace player {

namespace {

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      n = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3;
    else
      return false;
    if (n > 0 && i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

std::string FromGbk(std::string_view s) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(s.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(s.data());
  std::size_t inLeft = s.size();
  char* dst = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return {};
  out.resize(out.size() - outLeft);
  return out;
}

std::string FromLatin1(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string IcyTitle(std::string_view block) {
  constexpr std::string_view kKey = "StreamTitle='";
  const auto start = block.find(kKey);
  if (start == std::string_view::npos) return {};
  const auto from = start + kKey.size();
  auto end = block.find("';Stream", from);
  if (end == std::string_view::npos) end = block.rfind('\'');
  if (end == std::string_view::npos || end < from) end = block.size();
  std::string_view title = block.substr(from, end - from);
  if (const auto nul = title.find('\0'); nul != std::string_view::npos) title = title.substr(0, nul);
  return StreamTextToUtf8(title);
}

std::string StreamTextToUtf8(std::string_view text) {
  std::string utf8;
  if (IsUtf8(text))
    utf8 = std::string(text);
  else if (utf8 = FromGbk(text); utf8.empty())
    utf8 = FromLatin1(text);
  std::string clean;
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  }
  // Trailing blanks are padding of the metadata block, not part of the title.
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  return clean;
}

}  // namespace player
