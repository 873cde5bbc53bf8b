// https through the real engine against a local TLS station with a certificate authority of the
// test's own: what the engine trusts plays, what it does not is refused with its own status, and an
// https stream's teardown is clean under AddressSanitizer.
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "tests/engine/EngineHarness.h"

namespace player {
namespace {

using namespace std::chrono_literals;
using testing::SourcePath;
using testing::THelperServer;

constexpr char kCertificateStatus[] = "服务器证书无效";

class EngineTlsTest : public testing::TEngineHarness {
 protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir();
    const std::string dir = s_dir->path().toStdString();
    const std::string tone =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=12' -ac 1 -c:a libmp3lame -b:a 128k "
        "-write_xing 0 -id3v2_version 0 -f mp3 '" +
        dir + "/tone.mp3'";
    ASSERT_EQ(std::system(tone.c_str()), 0) << "ffmpeg is needed to make the test station's stream";
    const std::string ca = SourcePath("/tests/engine/make_test_ca.sh") + " '" + dir + "/ca'";
    ASSERT_EQ(std::system(ca.c_str()), 0) << "openssl is needed to make the test certificates";
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static std::string file(const std::string& name) { return s_dir->path().toStdString() + "/" + name; }

  // The station with `certificate` (a name from make_test_ca.sh); its ports are https, then plain
  // HTTP redirecting to it.
  std::unique_ptr<THelperServer> station(const std::string& certificate, QStringList extra = {}) {
    auto server = std::make_unique<THelperServer>(
        "python3", QStringList{QString::fromStdString(SourcePath("/tests/engine/tls_server.py")), "--cert",
                               QString::fromStdString(file("ca/" + certificate + ".pem")), "--key",
                               QString::fromStdString(file("ca/" + certificate + ".key")), "--tone",
                               QString::fromStdString(file("tone.mp3"))} +
                       extra);
    EXPECT_GT(server->port(1), 0) << "the TLS station did not start";
    return server;
  }

  void makeTrustingPlayer(TPlayerPolicy policy = {}) {
    limits.certificateAuthorities = file("ca/ca.pem");
    makePlayer(std::move(policy));
  }

  static inline QTemporaryDir* s_dir = nullptr;
};

struct TTlsCase {
  const char* name;
  const char* certificate;
  bool viaPlainRedirect;  // the address is plain HTTP and redirects to the https one
  bool plays;
  friend std::ostream& operator<<(std::ostream& out, const TTlsCase& c) { return out << c.name; }
};

class EngineTlsCaseTest : public EngineTlsTest, public ::testing::WithParamInterface<TTlsCase> {};

TEST_P(EngineTlsCaseTest, PlaysWhatChainsToTheTrustedAuthorityAndRefusesTheRest) {
  const TTlsCase& c = GetParam();
  const auto server = station(c.certificate);
  TPlayerPolicy policy;
  policy.backoff = {30s};  // one attempt is what is measured
  makeTrustingPlayer(policy);
  const std::string url = c.viaPlainRedirect ? "http://127.0.0.1:" + std::to_string(server->port(1)) + "/live"
                                             : "https://127.0.0.1:" + std::to_string(server->port(0)) + "/live";
  player->setURL(testing::U16(url));
  if (c.plays) {
    ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
    expectTone(1.5);
  } else {
    ASSERT_TRUE(waitForStatus(kCertificateStatus, 8s)) << seenText();
    EXPECT_EQ(output->seconds(), 0.0) << "nothing of an untrusted station reaches the speakers";
    // The refusal stays on screen while the back-off waits: no retry storm, no other status.
    testing::SpinUntil([] { return false; }, 1500ms);
    EXPECT_EQ(status(), kCertificateStatus) << seenText();
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, EngineTlsCaseTest,
                         ::testing::Values(TTlsCase{"Valid", "good", false, true},
                                           TTlsCase{"ValidAfterPlainRedirect", "good", true, true},
                                           TTlsCase{"Expired", "expired", false, false},
                                           TTlsCase{"WrongHost", "wronghost", false, false},
                                           TTlsCase{"SelfSigned", "selfsigned", false, false},
                                           TTlsCase{"SelfSignedAfterPlainRedirect", "selfsigned", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTlsTest, WithoutTheTestAuthorityEvenTheValidStationIsRefused) {
  // The system's store does not know the test's authority: verification is on by default.
  const auto server = station("good");
  TPlayerPolicy policy;
  policy.backoff = {30s};
  makePlayer(policy);
  player->setURL(testing::U16("https://127.0.0.1:" + std::to_string(server->port(0)) + "/live"));
  ASSERT_TRUE(waitForStatus(kCertificateStatus, 8s)) << seenText();
  EXPECT_EQ(output->seconds(), 0.0);
}

TEST_F(EngineTlsTest, AnHttpsStreamThatDropsIsClosedCleanlyAndReconnected) {
  // The station hangs up after three seconds: the attempt ends on its own (not aborted), so the TLS
  // shutdown runs its interrupt checks while the connection is torn down.
  const auto server = station("good", {"--close-after", "48000"});
  TPlayerPolicy policy;
  policy.backoff = {300ms};
  makeTrustingPlayer(policy);
  player->setURL(testing::U16("https://127.0.0.1:" + std::to_string(server->port(0)) + "/live"));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  ASSERT_TRUE(waitForStatus("正在重新连接...", 30s)) << seenText();
  ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
  expectTone(1.0);
}

}  // namespace
}  // namespace player
