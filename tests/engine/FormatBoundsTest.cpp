// Streams whose heads declare formats no radio sends (1 Hz, a megahertz, 255 channels): each ends its
// attempt with a status, within a few MiB, and the process goes on. Also: an allocation failure on an
// attempt's thread ends that attempt only.
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>

#include "tests/engine/EngineHarness.h"
#include "tests/engine/StreamServer.h"

namespace player {
namespace {

using namespace std::chrono_literals;
using testing::TStreamServer;
using testing::TStreamServerConfig;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine and adds its shadow: the bound is looser there.
constexpr long kPeakGrowthKb = 96 * 1024;
#else
constexpr long kPeakGrowthKb = 16 * 1024;
#endif

void Put16(std::string& s, std::uint16_t v) { s.append({char(v & 0xFF), char(v >> 8)}); }
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<std::uint16_t>(v >> 16));
}

// A live WAV stream's head (lengths unknown, so all ones) and a 440 Hz tone at the declared rate,
// or at 8 kHz when the declared one is too low to carry it.
std::string Wav(std::uint32_t rate, std::uint16_t blockAlign, double seconds = 4) {
  std::string s = "RIFF";
  Put32(s, 0xFFFFFFFF);
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, 1);  // PCM
  Put16(s, 1);  // mono
  Put32(s, rate);
  Put32(s, rate * 2);
  Put16(s, blockAlign);
  Put16(s, 16);
  s += "data";
  Put32(s, 0xFFFFFFFF);
  const double toneRate = rate >= 8000 ? rate : 8000;
  const int samples = static_cast<int>(seconds * toneRate);
  for (int i = 0; i < samples; ++i)
    Put16(s, static_cast<std::uint16_t>(static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440 * i / toneRate))));
  return s;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint32_t OggCrc(const std::string& page) {
  std::uint32_t crc = 0;
  for (unsigned char byte : page) {
    crc ^= static_cast<std::uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

class EngineFormatBoundsTest : public testing::TEngineHarness {
 public:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir();
    const std::string dir = s_dir->path().toStdString();
    for (const auto& [codec, name] : {std::pair{"-c:a flac -ar 44100", "tone.flac"},
                                      std::pair{"-c:a libvorbis -ar 44100 -ac 2 -f ogg", "tone.ogg"}}) {
      const std::string command =
          "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=4' " +
          std::string(codec) + " '" + dir + "/" + name + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg is needed to make the test streams";
    }
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  // FLAC whose STREAMINFO declares `rate` (20 bits; the frames keep their own).
  static std::string Flac(std::uint32_t rate) {
    std::string s = ReadFile(s_dir->path().toStdString() + "/tone.flac");
    if (s.size() < 42 || s.compare(0, 4, "fLaC") != 0) return {};
    s[18] = static_cast<char>(rate >> 12);
    s[19] = static_cast<char>(rate >> 4);
    s[20] = static_cast<char>(((rate & 0xF) << 4) | (static_cast<unsigned char>(s[20]) & 0x0F));
    return s;
  }

  // Ogg Vorbis whose identification header declares `channels`, its page checksum made right again.
  static std::string Vorbis(unsigned char channels) {
    std::string s = ReadFile(s_dir->path().toStdString() + "/tone.ogg");
    if (s.size() < 64 || s.compare(0, 4, "OggS") != 0) return {};
    const std::size_t segments = static_cast<unsigned char>(s[26]);
    const std::size_t packet = 27 + segments;
    std::size_t pageEnd = packet;
    for (std::size_t i = 0; i < segments; ++i) pageEnd += static_cast<unsigned char>(s[27 + i]);
    if (s.compare(packet, 7, "\x01vorbis") != 0) return {};
    s[packet + 11] = static_cast<char>(channels);
    std::string page = s.substr(0, pageEnd);
    page.replace(22, 4, 4, '\0');
    const std::uint32_t crc = OggCrc(page);
    for (int i = 0; i < 4; ++i) s[22 + i] = static_cast<char>(crc >> (8 * i));
    return s;
  }

  static inline QTemporaryDir* s_dir = nullptr;
};

struct TBombCase {
  const char* name;
  std::string (*body)();
  friend std::ostream& operator<<(std::ostream& out, const TBombCase& c) { return out << c.name; }
};

class EngineFormatBombTest : public EngineFormatBoundsTest, public ::testing::WithParamInterface<TBombCase> {};

TEST_P(EngineFormatBombTest, EndsTheAttemptWithinAFewMiB) {
  const std::string body = GetParam().body();
  ASSERT_GT(body.size(), 1000u) << "the test stream could not be made";
  TStreamServerConfig config;
  config.body = body;
  config.bytesPerSecond = 64'000;
  config.burstBytes = 256'000;
  TStreamServer server(config);
  TPlayerPolicy policy;
  policy.backoff = {30s};
  makePlayer(policy);
  const long before = testing::ResidentKb();
  ASSERT_TRUE(testing::ResetPeakRss()) << "the peak resident size cannot be reset here";
  player->setURL(testing::U16(server.url("/live")));
  ASSERT_TRUE(waitForStatus("电台流无法播放", 30s)) << seenText();
  const long growth = testing::PeakRssKb() - before;
  EXPECT_LT(growth, kPeakGrowthKb) << "peak resident memory grew by " << growth << " kB";
  EXPECT_EQ(output->seconds(), 0.0);
  RecordProperty("peak_growth_kb", std::to_string(growth));
}

INSTANTIATE_TEST_SUITE_P(
    DeclaredFormats, EngineFormatBombTest,
    ::testing::Values(TBombCase{"WavAt1Hz", [] { return Wav(1, 2); }},
                      TBombCase{"WavAt1HzWithLargeBlocks", [] { return Wav(1, 65534); }},
                      TBombCase{"FlacAt1Hz", [] { return EngineFormatBoundsTest::Flac(1); }},
                      TBombCase{"FlacAtAMegahertz", [] { return EngineFormatBoundsTest::Flac(1'048'575); }},
                      TBombCase{"VorbisWith255Channels", [] { return EngineFormatBoundsTest::Vorbis(255); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineFormatBoundsTest, ALowRateWithLargeBlocksStillPlaysItsTone) {
  // 8 kHz in blocks of 64 kB: each packet is converted in steps, and the steps join up into the tone.
  TStreamServerConfig config;
  config.body = Wav(8000, 65534, 6);
  config.bytesPerSecond = 16'000;
  config.burstBytes = 96'000;
  TStreamServer server(config);
  makePlayer();
  player->setURL(testing::U16(server.url("/live")));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  expectTone(2.0);
  // On its first connection: the attempt must not spend its first-audio time probing blocks it
  // has no need of.
  EXPECT_EQ(server.requests().size(), 1u) << seenText();
}

// An output that runs out of memory when the attempt opens it: the attempt's thread throws.
class TThrowingOutput final : public IAudioOutput {
 public:
  explicit TThrowingOutput(std::shared_ptr<testing::TCaptureOutput> inner) : m_inner(std::move(inner)) {}
  TOutputOpen open(const std::atomic<bool>& abort) override {
    if (m_throw) throw std::bad_alloc();
    return m_inner->open(abort);
  }
  bool write(const std::uint8_t* data, std::size_t frames, const std::atomic<bool>& abort) override {
    return m_inner->write(data, frames, abort);
  }
  void discard() override { m_inner->discard(); }
  void setVolume(int volume) override { m_inner->setVolume(volume); }
  void setMute(bool mute) override { m_inner->setMute(mute); }
  std::uint64_t playedFrames() const override { return m_inner->playedFrames(); }
  bool starved() const override { return false; }
  std::atomic<bool> m_throw{true};

 private:
  std::shared_ptr<testing::TCaptureOutput> m_inner;
};

TEST_F(EngineFormatBoundsTest, AnAllocationFailureEndsTheAttemptNotTheProcess) {
  TStreamServerConfig config;
  config.body = Wav(8000, 2, 6);
  config.bytesPerSecond = 32'000;
  config.burstBytes = 64'000;
  TStreamServer server(config);
  auto throwing = std::make_shared<TThrowingOutput>(output);
  TFfmpegOptions options;
  options.output = throwing;
  options.limits.answer = 2500ms;
  options.limits.firstAudio = 3500ms;
  TPlayerPolicy policy;
  policy.backoff = {500ms};
  player = std::make_unique<TWindowsMediaPlayer>(std::make_unique<TFfmpegBackend>(options), policy);
  player->setURL(testing::U16(server.url("/live")));
  ASSERT_TRUE(waitForStatus("系统资源不足", 30s)) << seenText();
  throwing->m_throw = false;  // memory to be had again: the next attempt plays
  ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText() << server.requests().size() << " connections";
  expectTone(1.0);
}

}  // namespace
}  // namespace player
