#include "engine/RecordingName.h"

#include <array>
#include <cstdint>
#include <system_error>

namespace player {

namespace {

// The length of the UTF-8 sequence starting at `s[i]`, or 0 when it is not a valid one.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0)
    n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0)
    n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0)
    n = 4, cp = c & 0x07;
  else
    return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Overlong forms, surrogates and what lies past Unicode would pass some file systems and not others.
  static constexpr std::array<std::uint32_t, 5> kMin = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  // C1 control characters.
  if (cp >= 0x80 && cp < 0xA0) return 0;
  return n;
}

bool IsDeviceName(std::string_view name) {
  std::string upper;
  for (char c : name.substr(0, name.find('.'))) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
         upper[3] <= '9';
}

}  // namespace

std::string SafeFileName(std::string_view text, std::size_t maxBytes) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      out += '_';
      ++i;
      continue;
    }
    if (n == 1) {
      const char c = text[i];
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        // A line break or tab between words stays a gap between them.
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else if (std::string_view("/\\<>:\"|?*").find(c) != std::string_view::npos) {
        out += '_';
      } else {
        out += c;
      }
    } else {
      if (out.size() + n > maxBytes) break;
      out.append(text.substr(i, n));
    }
    i += n;
    if (out.size() >= maxBytes) break;
  }
  if (out.size() > maxBytes) out.resize(maxBytes);
  // Hidden files and "..", then what Windows drops from a name's end.
  const std::size_t first = out.find_first_not_of(". ");
  out.erase(0, first == std::string::npos ? out.size() : first);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return "_";
  if (IsDeviceName(out)) out.insert(0, "_");
  return out;
}

std::filesystem::path UniqueFilePath(const std::filesystem::path& folder, const std::string& stem,
                                     const std::string& extension) {
  for (int i = 1; i < 10'000; ++i) {
    const std::string name = stem + (i == 1 ? "" : " (" + std::to_string(i) + ")") + "." + extension;
    std::filesystem::path path = folder / std::filesystem::path(name);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
  }
  return {};
}

}  // namespace player
