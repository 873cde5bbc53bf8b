/*
 * Builds the fixed station table and turns a host and path into an mms address. Row() derives each
 * entry's last text from its name, and both URL functions go through Mms(), so the scheme is added
 * in one place.
 */
#include "player/Stations.h"

#include <QString>

namespace player {

namespace {

constexpr char kTraySuffix[] = " - Velnor播放器";

// The last field is the name plus the suffix: "天津音乐电台" becomes "天津音乐电台 - Velnor播放器". The caption
// is passed apart from the name because the two differ in some rows, such as row 3.
TStation Row(int row, const char* label, int top, const char* caption, const std::string& name, const char* path,
             const char* host) {
  return TStation{row, label, top, caption, name, path, host, name + kTraySuffix};
}

std::u16string Mms(const std::string& hostAndPath) {
  return QString::fromStdString("mms://" + hostAndPath).toStdU16String();
}

}  // namespace

// The host arrays are constant-initialised, so reading them here during dynamic initialisation is
// safe whatever the link order.
const std::array<TStation, kStationCount> kStations = {
    Row(1, "Label3", 172, "石家庄音乐台", "石家庄音乐台", "/audio3", kStation1Host),
    Row(2, "Label4", 192, "天津音乐电台", "天津音乐电台", "/live2/", kStation2Host),
    Row(3, "Label8", 212, "QQ -- 欢乐派对", "QQ-欢乐派对", "/qqradio", kQQRadioHost),
    Row(4, "Label9", 232, "QQ -- 音乐休闲", "QQ-音乐休闲", "/music", kQQRadioHost),
    Row(5, "Label10", 252, "QQ -- 秀Radio", "QQ-秀Show Radio", "/daren", kQQRadioHost),
    Row(6, "Label11", 272, "台北之音音乐台", "台北之音音乐台", "/fm1077/", kStation6Host),
    Row(7, "Label12", 292, "CRI都市流行频率", "CRI都市流行", "/pop/", kCRIHost),
    Row(8, "Label13", 312, "CRI怀旧金曲频率", "CRI怀旧金曲", "/oldies/", kCRIHost),
    Row(9, "Label14", 332, "CRI乡村民谣频率", "CRI乡村民谣", "/country/", kCRIHost),
    Row(10, "Label15", 352, "Velnor Quelfa", "Velnor Quelfa！", "/cnr3/", kDefaultStationHost),
};

// Nothing is inserted between host and path, so a path must start with its own slash.
std::u16string StreamURL(const TStation& station) { return Mms(station.streamHost + station.streamPath); }

std::u16string DefaultStreamURL() { return Mms(std::string(kDefaultStationHost) + "/cnr3"); }

}  // namespace player
