#include "engine/StreamText.h"

#include <optional>
#include <utility>

#include "text/Encoding.h"

namespace player {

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
  if (text::IsUtf8(text))
    utf8 = std::string(text);
  else if (std::optional<std::string> gbk = text::Gb18030ToUtf8(text); gbk && !gbk->empty())
    utf8 = std::move(*gbk);
  else
    utf8 = text::Latin1ToUtf8(text);
  std::string clean;
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  }
  // Trailing blanks are padding of the metadata block, not part of the title.
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  return clean;
}

}  // namespace player
