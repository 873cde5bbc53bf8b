// The client against the directory's stand-in, found by discovery under test names and asked over
// https checked against the test CA: fail-over past a server that is down, the requests it sends,
// and a table of bad answers that must each end in one plain failure.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "directory/DirectoryReply.h"
#include "tests/directory/DirectoryHarness.h"

using namespace directory;
using namespace dirtest;

namespace {

const QString kJazz = QStringLiteral("9617a958-0601-11e8-ae97-52543be04c81");

class DirectoryClient : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so missing test names show up as
  // this one failure and not as puzzling network errors.
  void SetUp() override { ASSERT_TRUE(NamesResolve()); }
};

// all.dir.test has two servers; only at1 (127.0.0.3) runs, so de1 is always down.
TEST_F(DirectoryClient, FindsEveryServerByItsOwnNameAndFailsOverPastOneThatIsDown) {
  // Passes 0 and reads the port back from Port(), so no fixed port has to be free.
  TStandIn at1(QStringLiteral("127.0.0.3"), 0, QStringLiteral("at1.dir.test"), QStringLiteral("normal"));
  bool triedDownFirst = false;
  // The order in which servers are tried can differ between clients, so each round makes a new one
  // until de1 has come first. If both orders were equally likely, fifty misses in a row would have
  // a chance of 1 in 2^50.
  for (int i = 0; i < 50 && !triedDownFirst; ++i) {
    TDirectoryClient client(Config(QStringLiteral("all.dir.test"), at1.Port()));
    TAnswer answer;
    client.Search({QStringLiteral("jazz"), {}, {}, {}, {}}, answer.Handler());
    ASSERT_TRUE(answer.Wait());
    ASSERT_TRUE(answer.result.ok) << answer.result.error.toStdString();
    // Failing over must stay invisible to the caller: one search, one call of the handler.
    EXPECT_EQ(answer.calls, 1);
    QStringList servers = client.Servers();
    // Has to be read before the sort below, which destroys the order of trying. value(0) gives an
    // empty string for an empty list, where indexing would be invalid.
    triedDownFirst = servers.value(0) == QLatin1String("de1.dir.test");
    servers.sort();
    ASSERT_EQ(servers, (QStringList{QStringLiteral("at1.dir.test"), QStringLiteral("de1.dir.test")}));
    QStringList names;
    for (const TDirectoryStation& s : answer.result.stations) names << s.name;
    // The RTMP station cannot be played here and is not offered.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Jazz Lounge"),
                                  QStringLiteral("Smooth Jazz Forever And Ever With A Very Long Name")}));
  }
  // Without this the test could pass with at1 first in every round and no fail-over seen.
  EXPECT_TRUE(triedDownFirst) << "the server that is down was never picked first";
}

TEST_F(DirectoryClient, SendsItsNameAndAsksEachServerByItsOwnName) {
  TStandIn nl1(QStringLiteral("127.0.0.4"), 0, QStringLiteral("nl1.dir.test"), QStringLiteral("normal"));
  TDirectoryClient client(Config(QStringLiteral("one.dir.test"), nl1.Port()));
  TAnswer search, lookup;
  // The space and ampersand must arrive as %20 and %26, since a bare & would start a new query
  // parameter. The two fields left empty add no parameter to the request.
  client.Search({QStringLiteral("Jazz & Blues"), QStringLiteral("Austria"), {}, QStringLiteral("jazz"), {}},
                search.Handler());
  // Waiting for each answer before the next call fixes the order of the requests compared below.
  ASSERT_TRUE(search.Wait());
  client.Lookup(kJazz, lookup.Handler());
  ASSERT_TRUE(lookup.Wait());
  ASSERT_TRUE(lookup.result.ok);
  ASSERT_EQ(lookup.result.stations.size(), 1);
  EXPECT_EQ(lookup.result.stations[0].url, QStringLiteral("http://127.0.0.1:18081/jazz"));
  client.Click(kJazz);
  // Click takes no handler, so its arrival can only be seen in the server's own record, as the
  // third request.
  ASSERT_TRUE(QTest::qWaitFor([&] { return nl1.Requests().size() == 3; }, kWaitMs));
  for (const QString& line : nl1.Log()) std::printf("%s\n", qPrintable(line));
  const QString ua = QStringLiteral(" ua=Velnor/") + QStringLiteral(VELNOR_VERSION);
  // Compares whole lines in order, so an extra, missing or reordered parameter fails too. The sni
  // part shows which server name the client gave in the TLS handshake.
  EXPECT_EQ(nl1.Requests(),
            (QStringList{QStringLiteral("request sni=nl1.dir.test GET /json/stations/search?name=Jazz%20%26%20Blues&"
                                        "country=Austria&tag=jazz&hidebroken=true&order=clickcount&reverse=true&"
                                        "limit=100") +
                             ua,
                         QStringLiteral("request sni=nl1.dir.test GET /json/stations/byuuid/") + kJazz + ua,
                         QStringLiteral("request sni=nl1.dir.test GET /json/url/") + kJazz + ua}));
}

TEST_F(DirectoryClient, ANewSearchDropsTheOneUnderWay) {
  TStandIn nl1(QStringLiteral("127.0.0.4"), 0, QStringLiteral("nl1.dir.test"), QStringLiteral("normal"));
  TDirectoryClient client(Config(QStringLiteral("one.dir.test"), nl1.Port()));
  TAnswer first, second;
  client.Search({QStringLiteral("jazz"), {}, {}, {}, {}}, first.Handler());
  // Issued with no wait in between, so the first search has had no chance to finish.
  client.Search({QStringLiteral("classic"), {}, {}, {}, {}}, second.Handler());
  ASSERT_TRUE(second.Wait());
  ASSERT_EQ(second.result.stations.size(), 1);
  EXPECT_EQ(second.result.stations[0].name, QStringLiteral("Classic FM"));
  client.Lookup(kJazz, TAnswer().Handler() ? [](const TDirectoryResult&) {} : TDirectoryClient::THandler{});
  // Lets events already queued run, so a late answer to the first search would be counted.
  QTest::qWait(0);
  // A dropped search ends silently: its handler gets no failure either.
  EXPECT_EQ(first.calls, 0);
}

// One row of the table. The defaults suit the ordinary cases, so a row names a discovery name or
// address only when that is what it tests.
struct THostile {
  const char* name;
  const char* mode;  // the stand-in's; "" for no server at all
  bool answers;      // a good answer, cleaned; else the plain failure
  const char* discovery = "one.dir.test";
  const char* address = "127.0.0.4";
};

// WithParamInterface adds the parameter without a second Test base, so the fixture's name check
// still runs for each row.
class HostileDirectory : public DirectoryClient, public ::testing::WithParamInterface<THostile> {};

TEST_P(HostileDirectory, EndsInOnePlainAnswer) {
  const THostile& c = GetParam();
  std::unique_ptr<TStandIn> server;
  int port = 0;
  if (*c.mode) {
    // The name stays nl1.dir.test whatever the row, so a row that is discovered under another name
    // meets a mismatch.
    server = std::make_unique<TStandIn>(QString::fromLatin1(c.address), 0, QStringLiteral("nl1.dir.test"),
                                        QString::fromLatin1(c.mode));
    port = server->Port();
  } else {
    // Borrows a port and gives it up at the end of this block, so the client is sent to a port
    // where its server has stopped listening.
    TStandIn probe(QStringLiteral("127.0.0.4"), 0, QStringLiteral("nl1.dir.test"), QStringLiteral("normal"));
    port = probe.Port();  // free again once the probe is gone
  }
  // The bound on time is the client's own: a slow server must not hold the dialog longer.
  TDirectoryClient client(Config(QString::fromLatin1(c.discovery), port, 3000));
  TAnswer answer;
  QElapsedTimer clock;
  clock.start();
  client.Search({QStringLiteral("jazz"), {}, {}, {}, {}}, answer.Handler());
  ASSERT_TRUE(answer.Wait());
  // Milliseconds, so a bound of 30 seconds.
  EXPECT_LT(clock.elapsed(), 30000);
  // Gives a second, unwanted call of the handler the chance to happen before the count is checked.
  QTest::qWait(0);
  EXPECT_EQ(answer.calls, 1);
  // Whatever went wrong, the caller gets the same text and no stations, not even those read before
  // an answer broke off.
  if (!c.answers) {
    EXPECT_FALSE(answer.result.ok);
    EXPECT_EQ(answer.result.error, UnreachableText());
    EXPECT_TRUE(answer.result.stations.isEmpty());
    return;
  }
  ASSERT_TRUE(answer.result.ok);
  // An empty list would let the loop below pass without checking a name.
  ASSERT_FALSE(answer.result.stations.isEmpty());
  for (const TDirectoryStation& s : answer.result.stations) {
    EXPECT_LE(s.name.size(), kMaxShownText);
    // A name that PlainText leaves unchanged has nothing left for it to remove.
    EXPECT_EQ(s.name, PlainText(s.name)) << "a name still carries control or bidi characters";
  }
}

// The last argument turns each row's name into the test's name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Directory, HostileDirectory,
    ::testing::Values(THostile{"Down", "", false}, THostile{"Slow", "slow", false},
                      THostile{"ServerError", "5xx", false}, THostile{"Html", "html", false},
                      THostile{"Truncated", "truncated", false}, THostile{"HugeStrings", "hugestrings", true},
                      THostile{"WrongTypes", "wrongtypes", false}, THostile{"MillionEntries", "million", false},
                      THostile{"Endless", "endless", false}, THostile{"GzipBomb", "gzipbomb", false},
                      THostile{"ControlAndBidiNames", "hostilenames", true},
                      // A server whose certificate names another server is not believed.
                      THostile{"CertificateOfAnotherName", "normal", false, "other.dir.test", "127.0.0.5"},
                      THostile{"UnknownName", "", false, "nowhere.dir.test"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
