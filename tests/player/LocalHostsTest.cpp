// A build with the local host object plays every station from one stand-in server.

#include <gtest/gtest.h>

#include "player/PlayerCore.h"
#include "player/Stations.h"

namespace player {
namespace {

TEST(LocalHostsTest, EveryStreamComesFromTheStandIn) {
  for (const TStation& s : kStations) {
    EXPECT_EQ(ToUtf8(StreamURL(s)), "mms://127.0.0.1:18081" + s.streamPath) << s.row;
  }
  EXPECT_EQ(ToUtf8(DefaultStreamURL()), "mms://127.0.0.1:18081/cnr3");
}

}  // namespace
}  // namespace player
