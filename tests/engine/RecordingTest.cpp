// Recording a station one file per song, against a stand-in whose ICY title changes every few
// seconds of audio: each file is checked with the ffprobe program for its container, tags and length.
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/RecordingName.h"
#include "engine/StreamText.h"
#include "tests/engine/EngineHarness.h"

namespace player {
namespace {

using namespace std::chrono_literals;
using testing::SpinUntil;
using testing::U16;
namespace fs = std::filesystem;

// The stand-in's pace: four times the stream's bit rate, so that a test records minutes of songs
// in seconds. Each ICY block interval is half a second of audio, each song 3 s (the first 1.5 s).
constexpr int kMetaint = 8000;
constexpr int kBlocksPerTitle = 6;
constexpr double kSongSeconds = kBlocksPerTitle * kMetaint / 16000.0;
const std::string kStation = "测试电台";

struct TProbe {
  bool ok = false;
  std::string decodeErrors;  // what decoding the whole file with the ffmpeg program reported
  std::string format;
  double duration = 0;
  std::map<std::string, std::string> tags;  // keys lower-cased
  std::string tag(const std::string& key) const {
    const auto it = tags.find(key);
    return it == tags.end() ? std::string() : it->second;
  }
};

TProbe Probe(const fs::path& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-show_entries", "format=format_name,duration:format_tags:stream_tags", "-of",
                      "json", QString::fromStdString(file.string())});
  TProbe r;
  if (!p.waitForFinished(30'000) || p.exitCode() != 0) return r;
  const QByteArray output = p.readAllStandardOutput();
  const QJsonObject format = QJsonDocument::fromJson(output).object()["format"].toObject();
  r.ok = !format.isEmpty();
  r.format = format["format_name"].toString().toStdString();
  r.duration = format["duration"].toString().toDouble();
  // Ogg keeps its comments with the stream, the other containers with the file.
  const QJsonDocument doc = QJsonDocument::fromJson(output);
  QJsonObject tags = doc.object()["format"].toObject()["tags"].toObject();
  for (const QJsonValue& stream : doc.object()["streams"].toArray()) {
    const QJsonObject more = stream.toObject()["tags"].toObject();
    for (auto it = more.begin(); it != more.end(); ++it)
      if (!tags.contains(it.key())) tags[it.key()] = it.value();
  }
  for (auto it = tags.begin(); it != tags.end(); ++it)
    r.tags[it.key().toLower().toStdString()] = it.value().toString().toStdString();
  QProcess decode;
  decode.start("ffmpeg", {"-nostdin", "-v", "error", "-i", QString::fromStdString(file.string()), "-f", "null", "-"});
  if (!decode.waitForFinished(30'000) || decode.exitCode() != 0) r.ok = false;
  r.decodeErrors = decode.readAllStandardError().toStdString();
  return r;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Stem(const fs::path& p) { return p.stem().string(); }
std::string Mark() { return std::string(kIncompleteMark); }

struct TStation {
  const char* name;
  const char* audio;  // made by the suite
  const char* contentType;
  const char* format;  // as ffprobe names the container
  const char* extension;
  const char* encoding;
  std::vector<std::string> titles;  // as the listener reads them
};

// Test names show the station's case name, not its bytes.
void PrintTo(const TStation& s, std::ostream* os) { *os << s.name; }

class RecordingTest : public testing::TToneStationHarness {
 protected:
  static void SetUpTestSuite() {
    TToneStationHarness::SetUpTestSuite();
    Make("-ac 2 -c:a aac -b:a 128k -f adts", "tone.aac");
  }

  void SetUp() override {
    TToneStationHarness::SetUp();
    ASSERT_TRUE(m_root.isValid());
  }

  std::unique_ptr<testing::TScriptServer> serve(const TStation& s, const QStringList& extra = {}) {
    QStringList args{"--file",
                     QString::fromStdString(Path(s.audio)),
                     "--content-type",
                     s.contentType,
                     "--metaint",
                     QString::number(kMetaint),
                     "--blocks-per-title",
                     QString::number(kBlocksPerTitle),
                     "--rate",
                     "64000",
                     "--encoding",
                     s.encoding};
    for (const std::string& t : s.titles) args << "--title" << QString::fromStdString(t);
    auto server = std::make_unique<testing::TScriptServer>("/tests/engine/icy_title_server.py", args + extra);
    EXPECT_NE(server->port(), 0) << server->output();
    return server;
  }

  // Records until a file named after `title` has begun, then stops and lets every file close.
  void recordUntil(const std::string& url, const std::string& title, std::uint64_t minFree = 0) {
    makePlayer();
    player->setRecordingRoot(root(), minFree);
    player->setRecordingStation(U16(kStation));
    player->setRecording(true);
    player->setURL(U16(url));
    const bool begun = SpinUntil(
        [&] {
          for (const fs::path& f : FilesIn(folder()))
            if (Stem(f).starts_with(SafeFileName(title))) return true;
          return !player->recording();
        },
        60s);
    EXPECT_TRUE(begun) << "no file for " << title << "; " << seenText();
  }

  void finish() {
    player->setRecording(false);
    // The engine's end joins the recorder's thread: every file is closed by then.
    player.reset();
  }

  std::string root() const { return m_root.path().toStdString(); }
  fs::path folder() const { return fs::path(root()) / kStation; }

  QTemporaryDir m_root;
};

// --- names --------------------------------------------------------------------------------------

TEST(RecordingName, TitlesBecomeNamesThatStayInTheirFolder) {
  const struct {
    const char* name;
    std::string title;
    std::string expected;  // empty: only the rules are checked
  } cases[] = {
      {"plain", "Artist - Song", "Artist - Song"},
      {"slashes", "AC/DC - Back/In/Black", "AC_DC - Back_In_Black"},
      {"parent", "..", "_"},
      {"dot", ".", "_"},
      {"climbing", "../../etc/passwd", "_.._etc_passwd"},
      {"hidden", ".hidden song", "hidden song"},
      {"windows characters", "a<b>c:d\"e|f?g*h\\i", "a_b_c_d_e_f_g_h_i"},
      {"control characters", "Bell\x07Tab\tEnd\x1b", "Bell Tab End"},
      {"trailing dots and blanks", "Song. . ", "Song"},
      {"device name", "CON", "_CON"},
      {"broken UTF-8", "Caf\xe9", "Caf_"},
      {"empty", "", "_"},
      {"300 letters", std::string(300, 'x'), std::string(180, 'x')},
      {"300 CJK characters",
       [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "长";
         return s;
       }(),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = SafeFileName(c.title);
    if (!c.expected.empty()) {
      EXPECT_EQ(name, c.expected);
    }
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 180u);
    EXPECT_NE(name.front(), '.');
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }));
    // Cut between characters: the name is valid UTF-8 again.
    EXPECT_EQ(StreamTextToUtf8(name), name);
    EXPECT_EQ(fs::path("/music/station") / name, (fs::path("/music/station") / name).lexically_normal());
  }
}

TEST(RecordingName, TakenNamesGetACounter) {
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  EXPECT_EQ(UniqueFilePath(folder, "Song", "mp3"), folder / "Song.mp3");
  std::ofstream(folder / "Song.mp3") << "x";
  EXPECT_EQ(UniqueFilePath(folder, "Song", "mp3"), folder / "Song (2).mp3");
  std::ofstream(folder / "Song (2).mp3") << "x";
  EXPECT_EQ(UniqueFilePath(folder, "Song", "mp3"), folder / "Song (3).mp3");
  EXPECT_EQ(UniqueFilePath(folder, "Song", "aac"), folder / "Song.aac");
}

// --- recording a station --------------------------------------------------------------------------

class RecordingStationTest : public RecordingTest, public ::testing::WithParamInterface<TStation> {};

// Each song its own file, named and tagged with its title, as long as it was on air; the one joined
// halfway and the one cut short by the stop are marked.
TEST_P(RecordingStationTest, OneFilePerSongOfItsLength) {
  const TStation& s = GetParam();
  auto server = serve(s);
  recordUntil(server->url("/live"), s.titles[4]);
  finish();

  std::map<std::string, TProbe> byStem;
  for (const fs::path& f : FilesIn(folder())) {
    EXPECT_EQ(f.parent_path(), folder()) << f;
    EXPECT_EQ(f.extension().string(), std::string(".") + s.extension) << f;
    byStem[Stem(f)] = Probe(f);
    EXPECT_TRUE(byStem[Stem(f)].ok) << "ffprobe cannot read " << f;
    EXPECT_EQ(byStem[Stem(f)].decodeErrors, "") << f;
  }
  std::string listing;
  for (const auto& [stem, p] : byStem) listing += "[" + stem + " " + std::to_string(p.duration) + " s] ";
  ASSERT_TRUE(byStem.count(s.titles[0] + Mark())) << listing;
  EXPECT_NEAR(byStem[s.titles[0] + Mark()].duration, kSongSeconds / 2, 0.5) << listing;
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(byStem.count(s.titles[i])) << s.titles[i] << ": " << listing;
    const TProbe& p = byStem[s.titles[i]];
    EXPECT_EQ(p.format, s.format);
    EXPECT_NEAR(p.duration, kSongSeconds, 0.5) << s.titles[i];
    EXPECT_EQ(p.tag("title"), s.titles[i]);
    EXPECT_EQ(p.tag("album"), kStation);
  }
  EXPECT_TRUE(byStem.count(s.titles[4] + Mark())) << "the song the stop cut short: " << listing;
  std::cout << "recorded: " << listing << "\n";
}

INSTANTIATE_TEST_SUITE_P(Stations, RecordingStationTest,
                         ::testing::Values(TStation{"Mp3Utf8",
                                                    "tone.mp3",
                                                    "audio/mpeg",
                                                    "mp3",
                                                    "mp3",
                                                    "utf-8",
                                                    {"Artist A - First", "Artist B - Second", "Artist C - Third",
                                                     "Artist D - Fourth", "Artist E - Fifth", "Artist F - Sixth"}},
                                           TStation{"AacUtf8",
                                                    "tone.aac",
                                                    "audio/aac",
                                                    "aac",
                                                    "aac",
                                                    "utf-8",
                                                    {"Eins - Erster", "Zwei - Zweiter", "Drei - Dritter",
                                                     "Vier - Vierter", "Fünf - Fünfter", "Sechs - Sechster"}},
                                           TStation{"Mp3Latin1",
                                                    "tone.mp3",
                                                    "audio/mpeg",
                                                    "mp3",
                                                    "mp3",
                                                    "latin-1",
                                                    {"Café - Été", "Noël - Déjà vu", "Señor - Olé", "Über - Olé!",
                                                     "Crème brûlée - Café", "Très bien - À"}},
                                           TStation{"Mp3Gbk",
                                                    "tone.mp3",
                                                    "audio/mpeg",
                                                    "mp3",
                                                    "mp3",
                                                    "gbk",
                                                    {"周杰伦 - 晴天", "王菲 - 红豆", "邓丽君 - 月亮代表我的心",
                                                     "陈奕迅 - 十年", "张学友 - 吻别", "李宗盛 - 山丘"}}),
                         [](const ::testing::TestParamInfo<TStation>& info) { return std::string(info.param.name); });

// Titles that try to leave the folder, hide, or break a file system's rules land inside it under
// safe names; the tags still carry the titles as sent.
TEST_F(RecordingTest, HostileTitlesStayInTheStationFolder) {
  std::string longTitle;
  for (int i = 0; i < 300; ++i) longTitle += i % 2 ? "长" : "/";
  const TStation s{"Hostile",
                   "tone.mp3",
                   "audio/mpeg",
                   "mp3",
                   "mp3",
                   "utf-8",
                   {"../../../escaped", "..", "a/b/../../c", ".hidden\x01\x02\x1b/x", longTitle, "end"}};
  auto server = serve(s);
  recordUntil(server->url("/live"), "end");
  finish();
  const std::vector<fs::path> files = FilesIn(folder());
  EXPECT_GE(files.size(), 5u);
  for (const fs::path& f : FilesIn(root())) {
    if (f == folder()) continue;
    EXPECT_EQ(f.parent_path(), folder()) << f;
    EXPECT_TRUE(fs::is_regular_file(f)) << f;
    const std::string name = f.filename().string();
    EXPECT_NE(name.front(), '.') << f;
    EXPECT_LE(name.size(), 255u) << f;
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }));
    EXPECT_TRUE(Probe(f).ok) << f;
  }
  bool longTagged = false;
  for (const fs::path& f : files) longTagged = longTagged || Probe(f).tag("title") == longTitle;
  EXPECT_TRUE(longTagged) << "no file carries the 300-character title in its tags";
}

// A reconnect cuts the song on air short and starts a new file, itself joined halfway.
TEST_F(RecordingTest, AReconnectStartsANewFile) {
  const TStation s{"Reconnect",
                   "tone.mp3",
                   "audio/mpeg",
                   "mp3",
                   "mp3",
                   "utf-8",
                   {"Song 0", "Song 1", "Song 2", "Song 3", "Song 4", "Song 5", "Song 6"}};
  // The first connection ends after 12 blocks: "Song 2" has been on air for two of its six.
  auto server = serve(s, {"--drop-after", QString::number(12 * kMetaint)});
  TPlayerPolicy policy;
  policy.backoff = {300ms};
  makePlayer(policy);
  player->setRecordingRoot(root(), 0);
  player->setRecordingStation(U16(kStation));
  player->setRecording(true);
  player->setURL(U16(server->url("/live")));
  ASSERT_TRUE(SpinUntil([&] { return fs::exists(folder() / "Song 5.mp3"); }, 60s)) << seenText();
  finish();
  std::map<std::string, double> seconds;
  std::string listing;
  for (const fs::path& f : FilesIn(folder())) {
    const TProbe p = Probe(f);
    EXPECT_TRUE(p.ok) << f;
    seconds[Stem(f)] = p.duration;
    listing += "[" + Stem(f) + " " + std::to_string(p.duration) + " s] ";
  }
  const std::map<std::string, double> expected = {{"Song 0" + Mark(), kSongSeconds / 2},
                                                  {"Song 1", kSongSeconds},
                                                  {"Song 2" + Mark(), 1.0},
                                                  {"Song 3" + Mark(), kSongSeconds / 2},
                                                  {"Song 4", kSongSeconds}};
  for (const auto& [stem, duration] : expected) {
    ASSERT_TRUE(seconds.count(stem)) << stem << ": " << listing;
    EXPECT_NEAR(seconds[stem], duration, 0.5) << stem << ": " << listing;
  }
  std::cout << "recorded: " << listing << "\n";
}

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
}  // namespace player
