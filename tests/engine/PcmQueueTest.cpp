// The queue between the decoder and the sound thread: a writer that filled it sleeps until half of
// it has been taken, then fills it again in one go; clearing or closing wakes it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/AudioOutput.h"

namespace player {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kCapacity = 1000;

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

// A writer that keeps pushing 100-byte chunks until told to stop or refused.
struct Writer {
  explicit Writer(TPcmQueue& q) : queue(q) {
    thread = std::thread([this] {
      const std::vector<std::uint8_t> chunk(100, 7);
      while (!abort && queue.push(chunk.data(), chunk.size(), abort, [] {})) pushed += chunk.size();
      refused = true;
    });
  }
  ~Writer() {
    abort = true;
    queue.close();
    thread.join();
  }
  TPcmQueue& queue;
  std::atomic<bool> abort{false};
  std::atomic<std::size_t> pushed{0};
  std::atomic<bool> refused{false};
  std::thread thread;
};

TEST(PcmQueue, AFullQueueIsRefilledOnlyOnceHalfOfItHasBeenTaken) {
  TPcmQueue queue(kCapacity);
  Writer writer(queue);
  ASSERT_TRUE(WaitFor([&] { return queue.size() == kCapacity; }));
  std::vector<std::uint8_t> out(kCapacity);
  // Less than half taken: the writer sleeps on.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(queue.pop(out.data(), 100, 4), 100u);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(queue.size(), kCapacity - 100 * (i + 1)) << "refilled after " << (i + 1) << " small takes";
  }
  const std::size_t before = writer.pushed;
  // Half taken: it fills the queue again, all of it.
  ASSERT_EQ(queue.pop(out.data(), 100, 4), 100u);
  EXPECT_TRUE(WaitFor([&] { return queue.size() == kCapacity; }));
  EXPECT_EQ(writer.pushed - before, kCapacity / 2);
  EXPECT_FALSE(writer.refused);
}

// A live station's sound arrives a frame at a time; the sound thread is woken once enough of it has
// come to be worth a wake-up, not for every frame.
TEST(PcmQueue, AHungryReaderIsWokenOnceWhatItLackedOrAQuarterOfTheQueueIsThere) {
  const struct {
    const char* name;
    std::size_t asked;           // by the reader, of an empty queue
    std::size_t wokenAtOrAbove;  // bytes queued when the reader is woken
  } cases[] = {
      {"it lacked little: woken once that is there", 120, 120},
      {"it lacked much: woken at a quarter of the queue", 800, kCapacity / 4},
  };
  for (const auto& c : cases) {
    TPcmQueue queue(kCapacity);
    std::atomic<bool> abort{false};
    std::vector<std::uint8_t> out(kCapacity);
    ASSERT_EQ(queue.pop(out.data(), c.asked, 4), 0u) << c.name;
    const std::vector<std::uint8_t> frame(20, 1);
    std::vector<std::size_t> wokenAt;
    for (std::size_t pushed = 0; pushed < kCapacity / 2; pushed += frame.size())
      ASSERT_TRUE(queue.push(frame.data(), frame.size(), abort, [&] { wokenAt.push_back(queue.size()); })) << c.name;
    ASSERT_EQ(wokenAt.size(), 1u) << c.name;
    EXPECT_GE(wokenAt[0], c.wokenAtOrAbove) << c.name;
    EXPECT_LT(wokenAt[0], c.wokenAtOrAbove + frame.size()) << c.name;
  }
}

// The sound thread declines a wake-up while the sound server holds plenty; the queue must offer it
// again at the next push, or the reader would sleep until the server ran dry.
TEST(PcmQueue, AReaderThatDeclinesAWakeUpIsOfferedItAgainAtTheNextPush) {
  TPcmQueue queue(kCapacity);
  std::atomic<bool> abort{false};
  std::vector<std::uint8_t> out(kCapacity);
  ASSERT_EQ(queue.pop(out.data(), 40, 4), 0u);
  const std::vector<std::uint8_t> frame(40, 1);
  int offers = 0;
  bool accept = false;
  auto onData = [&] {
    ++offers;
    return accept;
  };
  ASSERT_TRUE(queue.push(frame.data(), frame.size(), abort, onData));
  ASSERT_TRUE(queue.push(frame.data(), frame.size(), abort, onData));
  EXPECT_EQ(offers, 2);
  accept = true;
  ASSERT_TRUE(queue.push(frame.data(), frame.size(), abort, onData));
  ASSERT_TRUE(queue.push(frame.data(), frame.size(), abort, onData));
  EXPECT_EQ(offers, 3) << "woken again after it took the wake-up";
}

TEST(PcmQueue, ClearingOrClosingWakesASleepingWriterAtOnce) {
  struct Case {
    const char* name;
    bool close;
  };
  for (const Case c : {Case{"clear", false}, Case{"close", true}}) {
    SCOPED_TRACE(c.name);
    TPcmQueue queue(kCapacity);
    Writer writer(queue);
    ASSERT_TRUE(WaitFor([&] { return queue.size() == kCapacity; }));
    const std::size_t before = writer.pushed;
    if (c.close) {
      queue.close();
      EXPECT_TRUE(WaitFor([&] { return writer.refused.load(); }));
    } else {
      queue.clear();
      EXPECT_TRUE(WaitFor([&] { return writer.pushed >= before + kCapacity; }));
      EXPECT_FALSE(writer.refused);
    }
  }
}

TEST(PcmQueue, AnAbortAloneEndsASleepingWriter) {
  TPcmQueue queue(kCapacity);
  std::atomic<bool> abort{false};
  std::atomic<bool> result{true};
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    const std::vector<std::uint8_t> data(kCapacity + 100, 1);
    result = queue.push(data.data(), data.size(), abort, [] {});
    returned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return queue.size() == kCapacity; }));
  abort = true;
  EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
  writer.join();
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace player
