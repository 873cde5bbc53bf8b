// Recording what else stations send: chained Ogg, HLS's AAC, and onto a disk that fills up.
#include <sys/mount.h>

#include <fstream>

#include "tests/engine/RecordingHarness.h"

namespace player::recording_test {
namespace {

// A chained Ogg stream names each song in its next link's comments: a file per link, in the
// stream's own codec, with the link's headers.
TEST_F(RecordingTest, ChainedOggOneFilePerLink) {
  const struct {
    const char* name;
    const char* codec;
    const char* format;
    const char* extension;
  } cases[] = {
      {"vorbis", "-c:a libvorbis -q:a 3 -f ogg", "ogg", "ogg"},
      {"opus", "-c:a libopus -b:a 64k -f opus", "ogg", "opus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Links of 1.5 s (the one joined halfway) and then 3 s, one after another in one stream.
    std::string chained;
    for (int i = 0; i < 7; ++i) {
      const std::string link = std::string(c.name) + std::to_string(i) + "." + c.extension;
      const double seconds = i == 0 ? kSongSeconds / 2 : kSongSeconds;
      const std::string command =
          "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
          "'aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=" +
          std::to_string(seconds) + "' -ac 2 -metadata title='Ogg " + std::to_string(i) + "' " + c.codec + " '" +
          Path(link) + "'";
      ASSERT_EQ(std::system(command.c_str()), 0);
      std::ifstream in(Path(link), std::ios::binary);
      chained += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    const std::string file = std::string(c.name) + "-chained.ogg";
    std::ofstream(Path(file), std::ios::binary) << chained;
    testing::TScriptServer server("/tests/engine/icy_title_server.py",
                                  {"--file", QString::fromStdString(Path(file)), "--content-type", "application/ogg",
                                   "--metaint", "0", "--rate", "64000"});
    ASSERT_NE(server.port(), 0) << server.output();
    recordUntil(server.url("/live"), "Ogg 5");
    finish();
    std::map<std::string, TProbe> byStem;
    std::string listing;
    for (const fs::path& f : FilesIn(folder())) {
      EXPECT_EQ(f.extension().string(), std::string(".") + c.extension) << f;
      const TProbe p = Probe(f);
      EXPECT_TRUE(p.ok) << f;
      EXPECT_EQ(p.decodeErrors, "") << f;
      byStem[Stem(f)] = p;
      listing += "[" + Stem(f) + " " + std::to_string(p.duration) + " s] ";
    }
    listing = listing.substr(0, 1000);
    std::cout << c.name << ": " << listing << "\n";
    for (int i = 1; i <= 4; ++i) {
      const std::string title = "Ogg " + std::to_string(i);
      ASSERT_TRUE(byStem.count(title)) << title << ": " << listing;
      const TProbe& p = byStem[title];
      EXPECT_EQ(p.format, c.format);
      EXPECT_NEAR(p.duration, kSongSeconds, 0.5) << title;
      EXPECT_EQ(p.tag("title"), title);
      EXPECT_EQ(p.tag("album"), kStation);
    }
    fs::remove_all(folder());
  }
}

// HLS stations send AAC in MPEG-TS, packed ADTS or fragmented MP4: each is recorded as plain ADTS,
// its packets copied, not decoded.
TEST_F(RecordingTest, HlsAacIsKeptAsAdts) {
  testing::TScriptServer hls("/tests/servers/hls_server.py", {"--work", QString::fromStdString(Path("hls-rec"))}, 60s);
  ASSERT_NE(hls.port(), 0) << hls.output();
  for (const std::string name : {"ts", "aac", "fmp4"}) {
    SCOPED_TRACE(name);
    makePlayer();
    player->setRecordingRoot(root(), 0);
    player->setRecordingStation(U16(name));
    player->setRecording(true);
    player->setURL(U16(hls.url("/" + name + ".m3u8?listener=recording-" + name)));
    ASSERT_TRUE(SpinUntil([&] { return output->seconds() >= 6; }, 60s)) << seenText();
    const double heard = output->seconds();
    finish();
    double recorded = 0;
    const std::vector<fs::path> files = FilesIn(fs::path(root()) / name);
    ASSERT_FALSE(files.empty());
    for (const fs::path& f : files) {
      EXPECT_EQ(f.extension().string(), ".aac") << f;
      const TProbe p = Probe(f);
      EXPECT_TRUE(p.ok) << f;
      EXPECT_EQ(p.format, "aac") << f;
      EXPECT_EQ(p.decodeErrors, "") << f;
      EXPECT_EQ(p.tag("album"), name) << f;
      recorded += p.duration;
    }
    // Everything heard while recording is in the files; the demuxer may have read a segment ahead.
    EXPECT_GT(recorded, heard - 1.0);
    EXPECT_LT(recorded, heard + 12.0);
    output = std::make_shared<testing::TCaptureOutput>();
  }
}

// A disk that cannot keep up ends the recording, never the sound: here no backlog at all is allowed.
TEST_F(RecordingTest, ADiskThatCannotKeepUpEndsTheRecordingNotThePlayback) {
  const TStation s{"Slow", "tone.mp3", "audio/mpeg", "mp3", "mp3", "utf-8", {"Slow 0", "Slow 1"}};
  auto server = serve(s);
  limits.recordingBacklog = 0;
  makePlayer();
  player->setRecordingRoot(root(), 0);
  player->setRecording(true);
  player->setURL(U16(server->url("/live")));
  ASSERT_TRUE(SpinUntil([&] { return !player->recording(); }, 60s)) << seenText();
  EXPECT_EQ(ToUtf8(player->recordingProblem()), "录音已停止：磁盘写入跟不上");
  const double heard = output->seconds();
  EXPECT_TRUE(SpinUntil([&] { return output->seconds() > heard + 2; }, 30s)) << seenText();
  EXPECT_FALSE(player->stopped());
}

// A small file system of our own, gone with the test.
class TTmpfs {
 public:
  TTmpfs(const std::string& folder, const std::string& size) : m_folder(folder) {
    m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~TTmpfs() {
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
  }
  bool mounted() const { return m_mounted; }

 private:
  std::string m_folder;
  bool m_mounted = false;
};

// Running out of space ends the recording with a plain reason, the sound goes on, and what was
// written plays: both at the free-space floor and when a write itself fails.
TEST_F(RecordingTest, AFullDiskEndsTheRecordingNotThePlayback) {
  const struct {
    const char* name;
    const char* size;
    std::uint64_t floor;
  } cases[] = {
      {"below the floor", "2m", (2u << 20) - (160u << 10)},
      {"a write fails", "160k", 0},
  };
  const TStation s{"Full",
                   "tone.mp3",
                   "audio/mpeg",
                   "mp3",
                   "mp3",
                   "utf-8",
                   {"Full 0", "Full 1", "Full 2", "Full 3", "Full 4", "Full 5", "Full 6", "Full 7", "Full 8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TTmpfs disk(root(), c.size);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    auto server = serve(s);
    makePlayer();
    player->setRecordingRoot(root(), c.floor);
    player->setRecordingStation(U16(kStation));
    int changes = 0;
    player->recordingChanged = [&] { ++changes; };
    player->setRecording(true);
    player->setURL(U16(server->url("/live")));
    ASSERT_TRUE(SpinUntil([&] { return !player->recording(); }, 60s)) << seenText();
    EXPECT_EQ(ToUtf8(player->recordingProblem()), "录音已停止：磁盘空间不足");
    EXPECT_EQ(changes, 2);
    // The sound goes on after it.
    const double heard = output->seconds();
    EXPECT_TRUE(SpinUntil([&] { return output->seconds() > heard + 2; }, 30s)) << seenText();
    EXPECT_FALSE(player->stopped());
    player.reset();
    const std::vector<fs::path> files = FilesIn(folder());
    ASSERT_FALSE(files.empty());
    std::string listing;
    for (const fs::path& f : files) {
      const TProbe p = Probe(f);
      EXPECT_TRUE(p.ok) << f;
      EXPECT_EQ(p.tag("album"), kStation) << f;
      // Closed with its trailer: the MP3 duration frame counts the frames the file holds (the
      // stream is 128 kbit/s), also in the file a failed write cut short.
      EXPECT_NEAR(p.duration, static_cast<double>(fs::file_size(f)) / 16000, 0.1) << f;
      listing += "[" + Stem(f) + " " + std::to_string(p.duration) + " s] ";
    }
    std::cout << c.name << ": " << listing << "\n";
    fs::remove_all(folder());
  }
}

}  // namespace
}  // namespace player::recording_test
