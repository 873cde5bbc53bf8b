// A preset chosen from the directory whose server cannot be reached asks the directory once for
// its station's current address, and when that address moved, keeps and plays the new one.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/MainForm.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/directory/DirectoryHarness.h"

using namespace app;
using namespace dirtest;

namespace {

const QString kJazz = QStringLiteral("9617a958-0601-11e8-ae97-52543be04c81");
const QByteArray kSaved = "[3]\nname=My Jazz\nurl=http://127.0.0.1:18081/jazz\nuuid=" + kJazz.toLatin1() + "\n";

class HealTest : public apptest::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_TRUE(NamesResolve());
  }
  void Build(const QStringList& serverArgs, const QByteArray& stations = kSaved) {
    file = dir.path() + QStringLiteral("/stations.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(stations);
    f.close();
    server = std::make_unique<TStandIn>(QStringLiteral("127.0.0.4"), 0, QStringLiteral("nl1.dir.test"),
                                        QStringLiteral("normal"), serverArgs);
    TForm1Options o;
    o.StationsFile = file;
    o.Directory = Config(QStringLiteral("one.dir.test"), server->Port(), 5000);
    MainWindowFixture::Build(std::move(o));
    Show();
    form->Timer1Timer(nullptr);  // the player's first use starts the default station
    log.clear();
  }
  // The row is tuned, and the player says it cannot reach the server on every refresh.
  void TuneAndFail() {
    form->Label8DblClick(nullptr);
    player->Script(u"无法连接服务器", false);
  }
  QStringList Asked(const char* path) {
    QStringList out;
    for (const QString& r : server->Requests())
      if (r.contains(QLatin1String(path))) out << r;
    return out;
  }
  std::vector<std::string> Loads() const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind("load ", 0) == 0) out.push_back(l.substr(0, l.find(" [")));
    return out;
  }

  QTemporaryDir dir;
  QString file;
  std::unique_ptr<TStandIn> server;
};

TEST_F(HealTest, AMovedStationIsAskedForOnceSavedAndPlayedAtItsNewAddress) {
  Build({QStringLiteral("--moved"), kJazz + QStringLiteral("=http://127.0.0.1:18081/jazz-moved")});
  TuneAndFail();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        form->Timer1Timer(nullptr);
        return Loads().size() == 2;
      },
      kWaitMs));
  EXPECT_EQ(Loads(),
            (std::vector<std::string>{"load http://127.0.0.1:18081/jazz", "load http://127.0.0.1:18081/jazz-moved"}));
  EXPECT_EQ(
      form->Stations().Edit(2),
      (player::TStationEdit{QStringLiteral("My Jazz"), QStringLiteral("http://127.0.0.1:18081/jazz-moved"), kJazz}))
      << "the listener's name stays";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("url=http://127.0.0.1:18081/jazz-moved\n"));
  // The new address fails too: the directory is not asked again for this play.
  for (int i = 0; i < 20; ++i) {
    form->Timer1Timer(nullptr);
    QTest::qWait(10);
  }
  EXPECT_EQ(Asked("/json/stations/byuuid/").size(), 1);
  EXPECT_EQ(Loads().size(), 2u);
}

TEST_F(HealTest, AStationThatDidNotMoveIsLeftAsItIs) {
  Build({});
  TuneAndFail();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        form->Timer1Timer(nullptr);
        return Asked("/json/stations/byuuid/").size() == 1;
      },
      kWaitMs));
  for (int i = 0; i < 20; ++i) {
    form->Timer1Timer(nullptr);
    QTest::qWait(10);
  }
  EXPECT_EQ(Asked("/json/stations/byuuid/").size(), 1);
  EXPECT_EQ(Loads(), std::vector<std::string>{"load http://127.0.0.1:18081/jazz"});
  EXPECT_EQ(form->Stations().Edit(2)->url, QStringLiteral("http://127.0.0.1:18081/jazz"));
}

// Only stations from the directory are looked up, and only while they are the one on air.
TEST_F(HealTest, TheListenersOwnStationIsNeverLookedUp) {
  Build({}, "[3]\nname=Own\nurl=http://127.0.0.1:18081/own\n");
  TuneAndFail();
  for (int i = 0; i < 20; ++i) {
    form->Timer1Timer(nullptr);
    QTest::qWait(10);
  }
  EXPECT_TRUE(server->Requests().isEmpty());
}

}  // namespace
