#pragma once

// What the recording tests share: the stand-in station's pace, reading a recorded file back with the
// ffprobe and ffmpeg programs, and the player recording into a folder of the test's own.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/RecordingName.h"
#include "tests/engine/EngineHarness.h"

namespace player::recording_test {

using namespace std::chrono_literals;
using testing::SpinUntil;
using testing::U16;
namespace fs = std::filesystem;

// The stand-in's pace: four times the stream's bit rate, so that a test records minutes of songs
// in seconds. Each ICY block interval is half a second of audio, each song 3 s (the first 1.5 s).
inline constexpr int kMetaint = 8000;
inline constexpr int kBlocksPerTitle = 6;
inline constexpr double kSongSeconds = kBlocksPerTitle * kMetaint / 16000.0;
inline const std::string kStation = "测试电台";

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

inline TProbe Probe(const fs::path& file) {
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

inline std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string Stem(const fs::path& p) { return p.stem().string(); }
inline std::string Mark() { return std::string(kIncompleteMark); }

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
inline void PrintTo(const TStation& s, std::ostream* os) { *os << s.name; }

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

}  // namespace player::recording_test
