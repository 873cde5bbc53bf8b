/*
 * Works out the user's music folder, cuts the host out of a stream address and words the reason a
 * recording ended. The three public functions are independent and cache nothing: MusicFolder reads
 * the environment and user-dirs.dirs anew on each call. Its helpers report a missing setting as an
 * empty path, which leads to the Music folder under home.
 */
#include "player/MusicFolder.h"

#include <cstdlib>
#include <fstream>

namespace player {

namespace {

std::filesystem::path Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::filesystem::path(home) : std::filesystem::path("/");
}

// The value of XDG_MUSIC_DIR in a user-dirs.dirs file: a quoted absolute path or one under
// "$HOME/"; empty when the file has none.
std::filesystem::path FromUserDirs(const std::filesystem::path& file) {
  // A file that cannot be opened fails the first getline, so the result stays empty.
  std::ifstream in(file);
  std::string line;
  std::filesystem::path found;
  // No early exit: the last usable assignment wins, as it would in a shell.
  while (std::getline(in, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 14, "XDG_MUSIC_DIR=") != 0) continue;
    const std::string value = line.substr(start + 14);
    if (value.size() < 2 || value.front() != '"') continue;
    // The shell's double-quoted form, as xdg-user-dirs writes it.
    std::string unescaped;
    std::size_t i = 1;
    for (; i < value.size() && value[i] != '"'; ++i) {
      // A backslash is dropped and the next character taken literally, so \" does not end the
      // value.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    // No closing quote was found, so the line is ignored.
    if (i >= value.size()) continue;
    // Cutting the 6 characters of "$HOME/" leaves "Music" of "$HOME/Music"; the min keeps substr
    // in range for the 5 of "$HOME".
    if (unescaped == "$HOME" || unescaped.starts_with("$HOME/"))
      found = Home() / unescaped.substr(std::min<std::size_t>(unescaped.size(), 6));
    else if (unescaped.starts_with("/"))
      found = unescaped;
  }
  return found;
}

}  // namespace

std::filesystem::path MusicFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path configDir = config && *config == '/' ? std::filesystem::path(config) : Home() / ".config";
  // Normalizing keeps a trailing slash, hence the comparison with home both with and without one.
  std::filesystem::path music = FromUserDirs(configDir / "user-dirs.dirs").lexically_normal();
  // xdg-user-dirs writes the home folder itself for a folder the user turned off.
  if (music.empty() || music == Home().lexically_normal() || music == (Home() / "").lexically_normal())
    return Home() / "Music";
  return music;
}

std::string StreamHost(const std::string& url) {
  std::size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::string host = url.substr(start, url.find_first_of("/?#", start) - start);
  // User data goes first, as "user:pw@host" has a colon that is no port's.
  if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  // The bracket test keeps "[::1]" from being cut to "[:".
  if (const std::size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
    host.erase(colon);
  return host.empty() ? url : host;
}

std::u16string RecordingProblemText(ERecordingEnd why) {
  switch (why) {
    case ERecordingEnd::DiskFull: return u"录音已停止：磁盘空间不足";
    case ERecordingEnd::WriteFailed: return u"录音已停止：无法写入录音文件";
    case ERecordingEnd::TooSlow: return u"录音已停止：磁盘写入跟不上";
    case ERecordingEnd::Unsupported: return u"录音已停止：这个电台的格式不能录音";
  }
  return u"录音已停止";
}

}  // namespace player
