// The station table against the list it was written from, with the hosts the program was configured
// with (they are build settings): each row must take its own setting.

#include <gtest/gtest.h>

#include <QString>

#include "stations/Stations.h"

#include <velnor/HostSettings.h>

namespace player {
namespace {

// Compares kStations field by field with a second, hand-kept list, then checks which rows share a
// host and how the default address differs from row ten's. The expected hosts are the same build
// macros the program is configured with, so the tests hold for whatever hosts a build sets. Rows
// are numbered from 1 in the table and in messages, but array indexes start at 0.
std::string ToUtf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

struct TExpectedRow {
  const char* caption;
  const char* name;
  const char* path;
  const char* host;
  const char* hint;
};

// Extra rows would not compile, but a row left out would compile and leave null pointers at the
// end, so keep this list in step with kStationCount.
const TExpectedRow kExpected[kStationCount] = {
    {"石家庄音乐台", "石家庄音乐台", "/audio3", VELNOR_STATION1_HOST, "石家庄音乐台 - Velnor播放器"},
    {"天津音乐电台", "天津音乐电台", "/live2/", VELNOR_STATION2_HOST, "天津音乐电台 - Velnor播放器"},
    {"QQ -- 欢乐派对", "QQ-欢乐派对", "/qqradio", VELNOR_STATION3_5_HOST, "QQ-欢乐派对 - Velnor播放器"},
    {"QQ -- 音乐休闲", "QQ-音乐休闲", "/music", VELNOR_STATION3_5_HOST, "QQ-音乐休闲 - Velnor播放器"},
    {"QQ -- 秀Radio", "QQ-秀Show Radio", "/daren", VELNOR_STATION3_5_HOST, "QQ-秀Show Radio - Velnor播放器"},
    {"台北之音音乐台", "台北之音音乐台", "/fm1077/", VELNOR_STATION6_HOST, "台北之音音乐台 - Velnor播放器"},
    {"CRI都市流行频率", "CRI都市流行", "/pop/", VELNOR_STATION7_9_HOST, "CRI都市流行 - Velnor播放器"},
    {"CRI怀旧金曲频率", "CRI怀旧金曲", "/oldies/", VELNOR_STATION7_9_HOST, "CRI怀旧金曲 - Velnor播放器"},
    {"CRI乡村民谣频率", "CRI乡村民谣", "/country/", VELNOR_STATION7_9_HOST, "CRI乡村民谣 - Velnor播放器"},
    {"Velnor Quelfa", "Velnor Quelfa\xEF\xBC\x81", "/cnr3/", VELNOR_STATION10_HOST,
     "Velnor Quelfa\xEF\xBC\x81 - Velnor播放器"},
};

TEST(StationsTest, EveryRowAsListed) {
  for (std::size_t i = 0; i < kStationCount; ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const TStation& s = kStations[i];
    const TExpectedRow& e = kExpected[i];
    EXPECT_EQ(s.row, static_cast<int>(i + 1));
    EXPECT_EQ(s.listCaption, e.caption);
    EXPECT_EQ(s.displayName, e.name);
    EXPECT_EQ(s.streamPath, e.path);
    // The path brings its own leading slash, so host and path are joined with nothing between
    // them.
    EXPECT_EQ(ToUtf8(StreamURL(s)), std::string("mms://") + e.host + e.path);
    EXPECT_EQ(s.trayHint, e.hint);
  }
}

TEST(StationsTest, HostsAreSharedWhereTheListSharesThem) {
  const auto host = [](int row) { return kStations[row - 1].streamHost; };
  EXPECT_EQ(host(3), host(4));
  EXPECT_EQ(host(4), host(5));
  EXPECT_EQ(host(7), host(8));
  EXPECT_EQ(host(8), host(9));
  EXPECT_EQ(host(10), kDefaultStationHost);
  // Groups configured alike (one relay may serve every path) may share; the others must not.
  const auto setting = [](int row) { return std::string(kExpected[row - 1].host); };
  // One row stands for each host group: 3 for rows 3 to 5 and 7 for rows 7 to 9, whose sharing is
  // checked above.
  for (int a : {1, 2, 3, 6, 7, 10}) {
    for (int b : {1, 2, 3, 6, 7, 10}) {
      if (a != b && setting(a) != setting(b)) {
        EXPECT_NE(host(a), host(b)) << a << " " << b;
      }
    }
  }
}

TEST(StationsTest, DefaultUrlHasNoTrailingSlashUnlikeRowTen) {
  // The macro is joined to its neighbours by literal concatenation, so the setting must be a
  // string literal.
  EXPECT_EQ(ToUtf8(DefaultStreamURL()), "mms://" VELNOR_STATION10_HOST "/cnr3");
  EXPECT_EQ(ToUtf8(StreamURL(kStations[9])), "mms://" VELNOR_STATION10_HOST "/cnr3/");
}

}  // namespace
}  // namespace player
