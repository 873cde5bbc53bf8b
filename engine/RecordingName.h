#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace player {

// A title or station name as one file-name component any file system takes: no separators or
// characters Windows refuses, no control characters, no leading dots or trailing dots and spaces,
// no device names, valid UTF-8, at most `maxBytes` bytes (cut between characters). Never empty,
// never "." or "..": names come from a stream and must not leave the folder they are put in.
std::string SafeFileName(std::string_view text, std::size_t maxBytes = 180);

// `folder`/`stem` + `extension` ("mp3"), or with " (2)", " (3)", ... before the extension, whichever
// does not exist yet. Empty when none is free after many tries.
std::filesystem::path UniqueFilePath(const std::filesystem::path& folder, const std::string& stem,
                                     const std::string& extension);

// Marks a file whose song was joined or left halfway.
inline constexpr std::string_view kIncompleteMark = " (不完整)";

}  // namespace player
