#pragma once

#include <filesystem>
#include <string>

#include "engine/PlayerBackend.h"

namespace player {

// The user's music folder: XDG_MUSIC_DIR from user-dirs.dirs (in $XDG_CONFIG_HOME, else
// ~/.config), else ~/Music. A setting that names the home folder itself counts as none.
std::filesystem::path MusicFolder();

// The host of a stream address ("radio.example.org" of "http://user@radio.example.org:8000/live"),
// or the address itself when it has none.
std::string StreamHost(const std::string& url);

// What the face shows when a recording ended by itself.
std::u16string RecordingProblemText(ERecordingEnd why);

}  // namespace player
