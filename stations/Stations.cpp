/*
 * Builds the constant table of ten presets and the stream addresses derived from it. Row makes
 * each tray hint from the display name, so the two cannot drift apart, and Mms puts the scheme
 * before host and path for presets and the initial address alike.
 */
#include "stations/Stations.h"

#include <QString>

namespace player {

namespace {

TStation Row(int row, const char* caption, const std::string& name, const char* path, const char* host) {
  return TStation{row, caption, name, path, host, TrayHint(name)};
}

std::u16string Mms(const std::string& hostAndPath) {
  return QString::fromStdString("mms://" + hostAndPath).toStdU16String();
}

}  // namespace

std::string TrayHint(std::string_view stationName) { return std::string(stationName) + " - Velnor播放器"; }

// The host arrays are constant-initialised, so reading them here during dynamic initialisation is
// safe whatever the link order.
const std::array<TStation, kStationCount> kStations = {
    Row(1, "石家庄音乐台", "石家庄音乐台", "/audio3", kStation1Host),
    Row(2, "天津音乐电台", "天津音乐电台", "/live2/", kStation2Host),
    Row(3, "QQ -- 欢乐派对", "QQ-欢乐派对", "/qqradio", kQQRadioHost),
    Row(4, "QQ -- 音乐休闲", "QQ-音乐休闲", "/music", kQQRadioHost),
    Row(5, "QQ -- 秀Radio", "QQ-秀Show Radio", "/daren", kQQRadioHost),
    Row(6, "台北之音音乐台", "台北之音音乐台", "/fm1077/", kStation6Host),
    Row(7, "CRI都市流行频率", "CRI都市流行", "/pop/", kCRIHost),
    Row(8, "CRI怀旧金曲频率", "CRI怀旧金曲", "/oldies/", kCRIHost),
    Row(9, "CRI乡村民谣频率", "CRI乡村民谣", "/country/", kCRIHost),
    Row(10, "Velnor Quelfa", "Velnor Quelfa！", "/cnr3/", kDefaultStationHost),
};

std::u16string StreamURL(const TStation& station) { return Mms(station.streamHost + station.streamPath); }

std::u16string DefaultStreamURL() { return Mms(std::string(kDefaultStationHost) + "/cnr3"); }

}  // namespace player
