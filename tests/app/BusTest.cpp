// The program's own bus object and its song notifications, on a private bus: what a script sees and
// can do, and what a notification server is sent.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "app/Instance.h"
#include "app/MainForm.h"
#include "app/SongNotifier.h"
#include "player/RecordingControl.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PrivateBus.h"

using namespace app;

namespace {

// This is a ceiling, not a delay: each wait that uses it returns as soon as its condition holds,
// so the 30 seconds are spent only when a test fails.
constexpr int kBoundMs = 30'000;

class FakeRecording : public player::IRecordingControl {
 public:
  // The flag is stored before the listener runs, so a listener that reads recording() sees the new
  // state. It is called even when the value did not change.
  void setRecording(bool on) override {
    on_ = on;
    if (listener_) listener_();
  }
  bool recording() const override { return on_; }
  // Holds one listener: a later one replaces it, and an empty function removes it, which is why
  // setRecording() tests it before the call.
  void setOnRecordingChanged(std::function<void()> l) override { listener_ = std::move(l); }

 private:
  bool on_ = false;
  std::function<void()> listener_;
};

// Stands in for the desktop's notification server: records each Notify and answers with an id.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString app;
    uint replaces;
    QString summary, body;
    qint64 atMs;
  };
  std::vector<Call> calls;
  QElapsedTimer clock;

 public Q_SLOTS:
  // QtDBus picks the slot by its parameter types, here susssasa{sv}i, so the unnamed parameters
  // must stay although nothing reads them.
  uint Notify(const QString& app, uint replaces, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    calls.push_back({app, replaces, summary, body, clock.elapsed()});
    // The call is stored before the id is made, so ids start at 101 and go up by one. None is ever
    // 0, which in a replaces argument means that nothing is replaced.
    return 100 + static_cast<uint>(calls.size());
  }
};

// Keeps the signals a script would see.
class SignalLog : public QObject {
  Q_OBJECT

 public:
  std::vector<QVariantMap> changes;

 public Q_SLOTS:
  void Changed(const QString& interface, const QVariantMap& changed, const QStringList&) {
    // PropertiesChanged names the interface it speaks for in its first argument; changes for other
    // interfaces are dropped so that the tests can count entries.
    if (interface == QLatin1String(kInstanceService)) changes.push_back(changed);
  }
};

// Program and client are separate connections to one private daemon, so calls, replies and signals
// really travel over the bus although both ends live in this process. Start() puts a playing
// window behind the program's connection, Call() and Property() act as the script, and SignalLog
// gathers what is announced.
class BusTest : public apptest::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_TRUE(bus.Up()) << "no dbus-daemon could be started";
    program = bus.Connect(QStringLiteral("velnor-test-program"));
    client = bus.Connect(QStringLiteral("velnor-test-client"));
    ASSERT_TRUE(program.isConnected() && client.isConnected());
    // Subscribed before Start() claims the service, so that no early change is missed.
    ASSERT_TRUE(client.connect(QString::fromLatin1(kInstanceService), QString::fromLatin1(kInstancePath),
                               QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                               &signals, SLOT(Changed(QString, QVariantMap, QStringList))));
  }
  void TearDown() override {
    // The server was attached to the window through a plain pointer, so it goes before the base
    // fixture takes things down.
    server.reset();
    MainWindowFixture::TearDown();
  }
  // Brings a window to the playing state, then claims the service and attaches it. A test that
  // calls this twice must reset server first: the right-hand side of the assignment runs while the
  // old server still exists. A failed assertion here leaves only this helper, not the calling
  // test.
  void Start(player::IRecordingControl* recording) {
    app::TForm1Options o;
    o.Recording = recording;
    o.HistoryFile = dir.filePath(QStringLiteral("history.json"));
    Build(std::move(o));
    player->controls.play();
    backend->Events()->onFileLoaded(backend->Entry());
    server = TInstanceServer::Claim(program);
    ASSERT_NE(server, nullptr);
    server->Attach(form.get());
  }
  // Sets the title the backend reports and runs the timer's handler by hand, so a refresh happens
  // at once instead of after the timer's interval.
  void Hear(const std::string& title) {
    backend->NowPlaying = title;
    form->Timer1->OnTimer()(form->Timer1.get());
  }
  // Calls the program as a script would, without blocking the program's own thread.
  QDBusMessage Call(const QString& method, const QVariantList& args = {},
                    const QString& interface = QString::fromLatin1(kInstanceService)) {
    QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kInstanceService),
                                                    QString::fromLatin1(kInstancePath), interface, method);
    m.setArguments(args);
    QDBusPendingCall pending = client.asyncCall(m);
    // Waiting here runs the event loop, which both delivers the call to the program and brings the
    // reply back. It is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, kBoundMs)) << method.toStdString();
    return pending.reply();
  }
  QVariant Property(const QString& name) {
    const QDBusMessage r = Call(QStringLiteral("Get"), {QString::fromLatin1(kInstanceService), name},
                                QStringLiteral("org.freedesktop.DBus.Properties"));
    // Get wraps the value in a D-Bus variant. An error reply has no such variant, so the result is
    // then an invalid QVariant, which fails the comparison instead of crashing.
    return r.arguments().value(0).value<QDBusVariant>().variant();
  }

  FakeRecording recorder;  // outlives every window the test builds
  // Declared before the connections, so it is destroyed after them.
  apptest::PrivateBus bus;
  // QDBusConnection has no default constructor; these are placeholders until SetUp() assigns real
  // connections.
  QDBusConnection program{QString()};
  QDBusConnection client{QString()};
  SignalLog signals;
  QTemporaryDir dir;
  std::unique_ptr<TInstanceServer> server;
};

TEST_F(BusTest, HistoryIsNewestFirstAsUnixTimeStationAndTitle) {
  Start(nullptr);
  // The whole list travels as one array argument, so the count is 1 however many rows it holds.
  EXPECT_EQ(Call(QStringLiteral("History")).arguments().size(), 1);
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  Hear("A - One");
  Hear("B - 二");
  const QDBusMessage reply = Call(QStringLiteral("History"));
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(reply.signature(), QStringLiteral("a(xss)"));
  QList<TBusHeard> rows;
  // QtDBus hands over an array of structures still packed, as a QDBusArgument, which has to be
  // streamed into the list.
  reply.arguments().value(0).value<QDBusArgument>() >> rows;
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].title, QStringLiteral("B - 二"));
  EXPECT_EQ(rows[1].title, QStringLiteral("A - One"));
  EXPECT_EQ(rows[0].station, QStringLiteral("Velnor Quelfa！"));
  // Times are whole seconds, so both bounds include equality: a title heard within the same second
  // as before is right.
  EXPECT_GE(rows[0].time, before);
  EXPECT_LE(rows[0].time, QDateTime::currentSecsSinceEpoch());
}

TEST_F(BusTest, RecordingIsSetAndAnnouncedOrRefusedWhereThereIsNoRecorder) {
  Start(nullptr);
  EXPECT_EQ(Property(QStringLiteral("Recording")), QVariant(false));
  const QDBusMessage refused = Call(QStringLiteral("SetRecording"), {true});
  EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));

  server.reset();
  Start(&recorder);
  ASSERT_EQ(Call(QStringLiteral("SetRecording"), {true}).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(recorder.recording());
  EXPECT_EQ(Property(QStringLiteral("Recording")), QVariant(true));
  QTRY_VERIFY_WITH_TIMEOUT(!signals.changes.empty(), kBoundMs);
  // The whole map is compared, so an announcement that carried anything besides the changed
  // property would fail.
  EXPECT_EQ(signals.changes.back(), (QVariantMap{{QStringLiteral("Recording"), true}}));
  // Ended from the face's menu: the bus hears of it too.
  form->Rec1Click(form->Rec1);
  QTRY_COMPARE_WITH_TIMEOUT(signals.changes.size(), 2u, kBoundMs);
  EXPECT_EQ(signals.changes.back(), (QVariantMap{{QStringLiteral("Recording"), false}}));
}

TEST_F(BusTest, SleepTimerIsSetReadAndCancelledLikeTheMenus) {
  Start(nullptr);
  EXPECT_EQ(Property(QStringLiteral("SleepTimerLeft")), QVariant(0u));
  ASSERT_EQ(Call(QStringLiteral("SetSleepTimer"), {30u}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(form->SleepTimer().Minutes(), 30);
  const uint left = Property(QStringLiteral("SleepTimerLeft")).toUInt();
  // The property counts seconds. Some time passes between setting and reading, so anything above
  // 1740 and up to 1800 is accepted.
  EXPECT_GT(left, 29u * 60);
  EXPECT_LE(left, 30u * 60);
  QTRY_VERIFY_WITH_TIMEOUT(!signals.changes.empty(), kBoundMs);
  EXPECT_GT(signals.changes.back().value(QStringLiteral("SleepTimerLeft")).toUInt(), 29u * 60);

  ASSERT_EQ(Call(QStringLiteral("SetSleepTimer"), {0u}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(form->SleepTimer().Minutes(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(signals.changes.size(), 2u, kBoundMs);
  EXPECT_EQ(signals.changes.back(), (QVariantMap{{QStringLiteral("SleepTimerLeft"), 0u}}));

  // The timer is already off here, so a refused value must leave it at 0 and not start it.
  const QDBusMessage tooLong = Call(QStringLiteral("SetSleepTimer"), {100'000u});
  EXPECT_EQ(tooLong.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
  EXPECT_EQ(form->SleepTimer().Minutes(), 0);
}

TEST_F(BusTest, IntrospectionNamesEveryMethodAndProperty) {
  Start(nullptr);
  const QString xml = Call(QStringLiteral("Introspect"), {}, QStringLiteral("org.freedesktop.DBus.Introspectable"))
                          .arguments()
                          .value(0)
                          .toString();
  // These are plain substring matches, so attribute order, quotes and spacing in the XML count as
  // well as the names.
  for (const char* part :
       {"<method name=\"Open\">", "<method name=\"History\">", "type=\"a(xss)\"", "<method name=\"SetRecording\">",
        "<method name=\"SetSleepTimer\">", "<property name=\"Recording\" type=\"b\" access=\"read\"/>",
        "<property name=\"SleepTimerLeft\" type=\"u\" access=\"read\"/>"})
    EXPECT_TRUE(xml.contains(QLatin1String(part))) << part << "\n" << xml.toStdString();
}

class NotifyTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    host = bus.Connect(QStringLiteral("velnor-test-notifications"));
    // Started before the service can be reached, since each Notify reads it.
    stand.clock.start();
    // The object is registered before the name, so whoever finds the service also finds the
    // object. Only slots are exported; the interface name comes from the Q_CLASSINFO.
    ASSERT_TRUE(
        host.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &stand, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(host.registerService(QStringLiteral("org.freedesktop.Notifications")));
  }
  QDBusConnection host{QString()};
  NotificationServer stand;
};

TEST_F(NotifyTest, OneAtMostPerIntervalTheLatestWinsEachReplacingThePrevious) {
  constexpr int kInterval = 600;
  TSongNotifier notifier(program, kInterval);
  // If a title given while disabled were queued instead of dropped, it would be the first call and
  // the checks on first would fail.
  notifier.TitleChanged(QStringLiteral("S"), QStringLiteral("off: never shown"));
  notifier.SetEnabled(true);
  notifier.TitleChanged(QStringLiteral("电台"), QStringLiteral("A - 1"));
  QTRY_COMPARE_WITH_TIMEOUT(stand.calls.size(), 1u, kBoundMs);
  // All three arrive within the interval opened by "A - 1", so they compete for one later call,
  // and only "D - 4" is sent.
  for (const char* t : {"B - 2", "C - 3", "D - 4"}) notifier.TitleChanged(QStringLiteral("电台"), QString::fromUtf8(t));
  QTRY_COMPARE_WITH_TIMEOUT(stand.calls.size(), 2u, kBoundMs);
  QTest::qWait(2 * kInterval);  // room for any further call to show itself
  ASSERT_EQ(stand.calls.size(), 2u) << "the titles in between are dropped";
  const auto& first = stand.calls[0];
  const auto& second = stand.calls[1];
  EXPECT_EQ(first.app, QStringLiteral("Velnor"));
  EXPECT_EQ(first.summary, QStringLiteral("电台"));
  EXPECT_EQ(first.body, QStringLiteral("A - 1"));
  EXPECT_EQ(first.replaces, 0u);
  EXPECT_EQ(second.body, QStringLiteral("D - 4"));
  EXPECT_EQ(second.replaces, 101u) << "replaces the one shown before";
  // Times are taken on arrival, so a late first call shortens the measured gap; 50 ms of slack
  // accepts 550 and more.
  EXPECT_GE(second.atMs - first.atMs, kInterval - 50);

  notifier.TitleChanged(QStringLiteral("电台"), QStringLiteral("E - 5"));  // after a quiet interval: at once
  QTRY_COMPARE_WITH_TIMEOUT(stand.calls.size(), 3u, kBoundMs);
  notifier.TitleChanged(QStringLiteral("电台"), QStringLiteral("F - 6"));
  notifier.SetEnabled(false);  // turned off while one waits: it is dropped
  QTest::qWait(2 * kInterval);
  EXPECT_EQ(stand.calls.size(), 3u);
}

TEST_F(NotifyTest, TheFaceNotifiesEachNewTitleOnceChosen) {
  app::TForm1Options o;
  // The window gets the address, not a connection, and reaches the private bus by itself.
  o.NotificationBus = bus.Address();
  o.NotificationIntervalMs = 200;
  Build(std::move(o));
  player->controls.play();
  backend->Events()->onFileLoaded(backend->Entry());
  Hear("A - 1");
  // "A - 1" came before the choice, so the single call expected below must be for "B - 2".
  form->Ntf1Click(form->Ntf1);
  Hear("B - 2");
  QTRY_COMPARE_WITH_TIMEOUT(stand.calls.size(), 1u, kBoundMs);
  EXPECT_EQ(stand.calls[0].summary, QStringLiteral("Velnor Quelfa！"));
  EXPECT_EQ(stand.calls[0].body, QStringLiteral("B - 2"));
}

}  // namespace

#include "BusTest.moc"
