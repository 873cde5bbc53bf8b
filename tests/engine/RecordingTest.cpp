// Recording a station one file per song, against a stand-in whose ICY title changes every few
// seconds of audio: each file is checked with the ffprobe program for its container, tags and length.
#include <algorithm>
#include <fstream>

#include "engine/StreamText.h"
#include "tests/engine/RecordingHarness.h"

namespace player::recording_test {
namespace {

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

}  // namespace
}  // namespace player::recording_test
