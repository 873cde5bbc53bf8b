// A build with the local host object plays every station from one stand-in server.

#include <gtest/gtest.h>

#include <QString>

#include "stations/Stations.h"

namespace player {
namespace {

std::string ToUtf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

TEST(LocalHostsTest, EveryStreamComesFromTheStandIn) {
  for (const TStation& s : kStations) {
    EXPECT_EQ(ToUtf8(StreamURL(s)), "mms://127.0.0.1:18081" + s.streamPath) << s.row;
  }
  EXPECT_EQ(ToUtf8(DefaultStreamURL()), "mms://127.0.0.1:18081/cnr3");
}

}  // namespace
}  // namespace player
