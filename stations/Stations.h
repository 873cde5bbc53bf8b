#pragma once
// The ten preset stations as built: names, stream paths and hosts. What shows them (which label,
// where) belongs to the form; nothing here knows a control or a pixel.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace player {

// Stream hosts, defined in StationHosts.cpp. A build links exactly one host configuration (set at
// configure time): the program's own, or one that points every host at local test servers.
extern const char kDefaultStationHost[];  // the station the player starts with; also row 10
extern const char kStation1Host[];
extern const char kStation2Host[];
extern const char kStation6Host[];
extern const char kQQRadioHost[];  // rows 3 to 5
extern const char kCRIHost[];      // rows 7 to 9

// The tray icon's hint while a station of this name is on: the name, then the player's own name.
std::string TrayHint(std::string_view stationName);

// One preset station. Texts are UTF-8.
struct TStation {
  int row;                  // 1..10, list order
  std::string listCaption;  // text in the list
  std::string displayName;  // text of the now-playing label once tuned
  std::string streamPath;   // exactly as the station serves it, trailing slash and all
  std::string streamHost;
  std::string trayHint;  // TrayHint(displayName)
};

inline constexpr std::size_t kStationCount = 10;

// The ten preset stations in list order. Never changes at run time.
extern const std::array<TStation, kStationCount> kStations;

// "mms://" + host + path, as the player's URL takes it.
std::u16string StreamURL(const TStation& station);

// The player's initial URL: "mms://" + the default station's host + "/cnr3" (no trailing slash,
// unlike row 10's path).
std::u16string DefaultStreamURL();

}  // namespace player
