// ALSA's output on a device that fails and comes back: ALSA's file plugin over a path the test
// points first at /dev/full (every write fails, as an unplugged card's do) and then at /dev/null.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/AudioOutput.h"

namespace player {
namespace {

using namespace std::chrono_literals;

TEST(AlsaOutputTest, ADeviceThatFailedIsOpenedAfreshByTheNextAttempt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string link = dir.filePath(QStringLiteral("device")).toStdString();
  ASSERT_EQ(::symlink("/dev/full", link.c_str()), 0);
  auto out = MakeAlsaOutput("file:'" + link + "',raw");
  std::atomic<bool> abort{false};
  TOutputOpen opened = out->open(abort);
  ASSERT_TRUE(opened.format.has_value()) << opened.reason;
  const std::vector<std::uint8_t> silence(static_cast<std::size_t>(opened.format->rate / 10 * 4));
  const std::size_t frames = silence.size() / 4;
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = !out->write(silence.data(), frames, abort);
    if (!failed) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(failed) << "the device's write errors never reached the writer";

  // The card is back.
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
  opened = out->open(abort);
  ASSERT_TRUE(opened.format.has_value()) << "the next attempt opens the device again: " << opened.reason;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(out->write(silence.data(), frames, abort)) << "write " << i;
  for (int i = 0; i < 100 && out->playedFrames() == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_GT(out->playedFrames(), 0u);
}

}  // namespace
}  // namespace player
