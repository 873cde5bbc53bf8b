// The tray menu as a com.canonical.dbusmenu, spoken to over a private bus (a dbus-daemon of the
// test's own) the way a StatusNotifier host does: the layout and its labels, the properties, the
// "clicked" events that run the component's handlers, and the signals that follow its changes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/Menus.h"
#include "shell/DBusMenu.h"
#include "shell/FakeShell.h"
#include "tray/TrayIcon.h"

using shell::DBusMenuExporter;
using shell::DBusMenuLabel;
using shell::DBusMenuLayout;

namespace {

// A dbus-daemon of its own for the test, and two connections to it: the program's and a host's.
class PrivateBus {
 public:
  // A constructor cannot report failure, so a daemon that does not start, or never prints its
  // address, just leaves address_ empty, and Up() turns that into the answer SetUp asserts on.
  PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the process that daemon_ holds, so the destructor's kill
    // reaches it. Descriptor 1 is standard output, where the loop below reads the address.
    daemon_.setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) return;
    // At most 50 waits of 100 ms, about five seconds. An empty read means that nothing has come
    // yet and the loop goes on; trimmed() takes off the line's end.
    for (int i = 0; i < 50 && address_.isEmpty(); ++i) {
      daemon_.waitForReadyRead(100);
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
  }
  ~PrivateBus() {
    // Qt keeps connections by name for the whole process. Unless both names are given up here, the
    // next test's connectToBus would get the old connection, to a daemon that is gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("velnor-test-program"));
    QDBusConnection::disconnectFromBus(QStringLiteral("velnor-test-host"));
    daemon_.kill();
    daemon_.waitForFinished(2000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool Up() const { return !address_.isEmpty(); }
  // Two names make two real connections, so a call between them travels through the daemon
  // although both ends live in one process. Asking again under the same name gives the same
  // connection.
  QDBusConnection Program() { return QDBusConnection::connectToBus(address_, QStringLiteral("velnor-test-program")); }
  QDBusConnection Host() { return QDBusConnection::connectToBus(address_, QStringLiteral("velnor-test-host")); }

 private:
  QProcess daemon_;
  QString address_;
};

// Records the signals of the exported menu as the host receives them.
class SignalLog : public QObject {
  Q_OBJECT
 public:
  std::vector<QDBusMessage> Got;
 public Q_SLOTS:
  // A slot that takes the whole QDBusMessage fits signals of differing arguments, so this one
  // serves all three that SetUp connects.
  void Signal(const QDBusMessage& m) { Got.push_back(m); }
};

// One run of a menu handler: the name of the entry it belongs to, and whether it ran on the
// application object's thread.
struct Clicked {
  std::string item;
  bool onUiThread;
};

class DBusMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.Up()) << "no dbus-daemon could be started";
    // The menu's structures can cross the bus only once their types are registered with QtDBus, so
    // this comes before the first call.
    shell::RegisterDBusMenuTypes();
    menu_ = std::make_unique<forms::TPopupMenu>(nullptr);
    for (const auto& [name, caption] :
         std::vector<std::pair<std::string, QString>>{{"A1", QStringLiteral("关于...(&A)")},
                                                      {"N1", QStringLiteral("隐藏/显示(&H)")},
                                                      {"N2", QStringLiteral("退出播放器(&X)")}}) {
      // The init-capture gives the handler its own copy of the name; C++17 does not let a lambda
      // capture a structured binding directly.
      menu_->AddItem(name, caption, [this, name = name](forms::TObject*) {
        clicks_.push_back({name, QThread::currentThread() == QCoreApplication::instance()->thread()});
        // Like the about box: a modal loop that lasts while the host waits for its answer.
        if (modalMs_ > 0) QTest::qWait(modalMs_);
      });
    }
    // The exporter gets a bare pointer and does not own the menu; one test destroys the menu while
    // the exporter is still there.
    exporter_ = std::make_unique<DBusMenuExporter>(menu_.get());
    program_ = bus_.Program();
    // A fatal failure in SetUp makes gtest skip the test's body, so the tests can take both
    // connections as working.
    ASSERT_TRUE(program_.isConnected());
    // ExportAdaptors puts the adaptors attached to the exporter on the bus, not the exporter's own
    // slots.
    ASSERT_TRUE(program_.registerObject(QStringLiteral("/MenuBar"), exporter_.get(), QDBusConnection::ExportAdaptors));
    host_ = bus_.Host();
    ASSERT_TRUE(host_.isConnected());
    // The host listens before a test changes anything, so no signal is missed. It addresses the
    // program by its unique bus name, so no service name has to be registered.
    for (const char* name : {"ItemsPropertiesUpdated", "LayoutUpdated", "ItemActivationRequested"})
      ASSERT_TRUE(host_.connect(program_.baseService(), QStringLiteral("/MenuBar"), kIface, QString::fromLatin1(name),
                                &signals_, SLOT(Signal(QDBusMessage))));
  }

  // TearDown also runs after a SetUp that failed early, when program_ is still unconnected.
  // Otherwise the object leaves the bus before the exporter is destroyed.
  void TearDown() override {
    if (program_.isConnected()) program_.unregisterObject(QStringLiteral("/MenuBar"));
  }

  // A call from the host; the program's side is served by this thread's event loop meanwhile.
  QDBusMessage Call(const QString& method, const QList<QVariant>& args, const QString& iface = kIface,
                    int timeoutMs = 5000) {
    QDBusMessage m = QDBusMessage::createMethodCall(program_.baseService(), QStringLiteral("/MenuBar"), iface, method);
    m.setArguments(args);
    // BlockWithGui keeps the event loop turning while it waits. With a plain Block the exporter,
    // on this same thread, could not answer and the call would time out. A timeout comes back as
    // an error message, not as an exception.
    return host_.call(m, QDBus::BlockWithGui, timeoutMs);
  }

  // GetLayout's answer: the revision and the tree.
  std::pair<uint, DBusMenuLayout> Layout(int parent = 0, int depth = -1, const QStringList& names = {}) {
    // By default this asks for everything: entry 0 is the root, depth -1 sets no limit, and an
    // empty name list means all properties.
    const QDBusMessage r = Call(QStringLiteral("GetLayout"), {parent, depth, names});
    // ASSERT works only in functions returning void, so a failed call is noted here and the size
    // check below returns revision 0 with an empty tree.
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    if (r.arguments().size() != 2) return {0, {}};
    DBusMenuLayout layout;
    // QtDBus hands over a structure still marshalled, as a QDBusArgument; streaming it out builds
    // the tree.
    r.arguments()[1].value<QDBusArgument>() >> layout;
    return {r.arguments()[0].toUInt(), layout};
  }

  // The reply says only that the event was accepted. The handler runs from the event loop later,
  // so a test calls Pump() before it looks at clicks_.
  QDBusMessage Click(int id) {
    return Call(QStringLiteral("Event"),
                {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
  }

  // Lets queued handlers and incoming signals arrive.
  static void Pump(int ms = 150) { QTest::qWait(ms); }

  // Counts from 0, while ids on the bus count from 1 because 0 is the root: Item(1) is id 2.
  forms::TMenuItem* Item(int i) { return menu_->Items()[static_cast<std::size_t>(i)].get(); }

  std::vector<QDBusMessage> SignalsNamed(const char* name) {
    std::vector<QDBusMessage> out;
    for (const auto& m : signals_.Got)
      if (m.member() == QLatin1String(name)) out.push_back(m);
    return out;
  }

  static inline const QString kIface = QStringLiteral("com.canonical.dbusmenu");
  // Members go in reverse order, so the order here matters: the connections and the exporter are
  // gone before the menu, and the daemon ends last.
  PrivateBus bus_;
  std::unique_ptr<forms::TPopupMenu> menu_;
  std::unique_ptr<DBusMenuExporter> exporter_;
  // A connection made from an empty name is not connected, which is what TearDown tests for until
  // SetUp assigns the real one.
  QDBusConnection program_{QString()};
  QDBusConnection host_{QString()};
  SignalLog signals_;
  std::vector<Clicked> clicks_;
  int modalMs_ = 0;
};

// An underscore marks the access key in a label, so a literal one is doubled: "&save_as" becomes
// "_save__as", a mark in front and one plain underscore inside. A doubled ampersand is one literal
// character, and a single one at the end marks nothing and is dropped.
TEST(DBusMenuLabelTest, AccessKeysBecomeUnderscores) {
  const struct {
    const char* name;
    QString caption;
    QString label;
  } cases[] = {
      {"access key", QStringLiteral("关于...(&A)"), QStringLiteral("关于...(_A)")},
      {"key in a word", QStringLiteral("E&xit"), QStringLiteral("E_xit")},
      {"literal ampersand", QStringLiteral("Fish && Chips"), QStringLiteral("Fish & Chips")},
      {"literal underscore", QStringLiteral("a_b"), QStringLiteral("a__b")},
      {"underscore and key", QStringLiteral("&save_as"), QStringLiteral("_save__as")},
      {"trailing ampersand", QStringLiteral("end&"), QStringLiteral("end")},
      {"no key", QStringLiteral("plain"), QStringLiteral("plain")},
      {"empty", QString(), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(DBusMenuLabel(c.caption), c.label) << c.name;
}

TEST_F(DBusMenuTest, LayoutHasTheThreeEntriesInOrderWithTheirLabelsAndStates) {
  const auto [revision, root] = Layout();
  // Zero is also what Layout() returns for a failed call, so a real revision has to be above it.
  EXPECT_GT(revision, 0u);
  EXPECT_EQ(root.id, 0);
  EXPECT_EQ(root.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
  // Fatal, because the loop below indexes three children.
  ASSERT_EQ(root.children.size(), 3);
  const QString labels[] = {QStringLiteral("关于...(_A)"), QStringLiteral("隐藏/显示(_H)"),
                            QStringLiteral("退出播放器(_X)")};
  for (int i = 0; i < 3; ++i) {
    const DBusMenuLayout& e = root.children[i];
    EXPECT_EQ(e.id, i + 1);
    EXPECT_EQ(e.properties.value(QStringLiteral("label")).toString(), labels[i]) << i;
    EXPECT_TRUE(e.properties.value(QStringLiteral("enabled")).toBool()) << i;
    EXPECT_TRUE(e.properties.value(QStringLiteral("visible")).toBool()) << i;
    EXPECT_TRUE(e.children.isEmpty());
  }
}

TEST_F(DBusMenuTest, LayoutHonoursDepthPropertyNamesAndUnknownIds) {
  EXPECT_TRUE(Layout(0, 0).second.children.isEmpty()) << "depth 0 is the entry alone";
  EXPECT_EQ(Layout(0, 1).second.children.size(), 3);
  // A parent other than the root gives the subtree that starts at that entry, with the entry
  // itself on top.
  const DBusMenuLayout one = Layout(2, -1).second;
  EXPECT_EQ(one.id, 2);
  EXPECT_EQ(one.properties.value(QStringLiteral("label")).toString(), QStringLiteral("隐藏/显示(_H)"));
  const DBusMenuLayout labelsOnly = Layout(0, -1, {QStringLiteral("label")}).second;
  ASSERT_EQ(labelsOnly.children.size(), 3);
  // The name filter reaches the children too, not just the entry asked for.
  EXPECT_EQ(labelsOnly.children[0].properties.keys(), QStringList{QStringLiteral("label")});

  // Sent through Call() because Layout() counts an error reply as a failure.
  const QDBusMessage r = Call(QStringLiteral("GetLayout"), {7, -1, QStringList()});
  EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(r.errorName(), QStringLiteral("com.canonical.dbusmenu.UnknownId"));
}

TEST_F(DBusMenuTest, GroupPropertiesAndSingleProperties) {
  const QDBusMessage r = Call(QStringLiteral("GetGroupProperties"),
                              {QVariant::fromValue(QList<int>{3, 1, 9}), QStringList{QStringLiteral("label")}});
  ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
  QList<shell::DBusMenuItemProperties> got;
  r.arguments()[0].value<QDBusArgument>() >> got;
  ASSERT_EQ(got.size(), 2) << "the unknown id 9 is left out";
  // The answer keeps the order of the request, 3 before 1, not that of the menu.
  EXPECT_EQ(got[0].id, 3);
  EXPECT_EQ(got[0].properties.value(QStringLiteral("label")).toString(), QStringLiteral("退出播放器(_X)"));
  EXPECT_EQ(got[1].id, 1);

  const QDBusMessage p = Call(QStringLiteral("GetProperty"), {1, QStringLiteral("enabled")});
  ASSERT_EQ(p.type(), QDBusMessage::ReplyMessage);
  // The property comes wrapped in a D-Bus variant, so it is unwrapped twice before it is a bool.
  EXPECT_TRUE(p.arguments()[0].value<QDBusVariant>().variant().toBool());

  // The menu-wide properties are read through the standard Properties interface on the same
  // object, with the menu's interface as the argument.
  const QDBusMessage all = Call(QStringLiteral("GetAll"), {kIface}, QStringLiteral("org.freedesktop.DBus.Properties"));
  ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << all.errorMessage().toStdString();
  QVariantMap props;
  all.arguments()[0].value<QDBusArgument>() >> props;
  EXPECT_EQ(props.value(QStringLiteral("Version")).toUInt(), 3u);
  EXPECT_EQ(props.value(QStringLiteral("TextDirection")).toString(), QStringLiteral("ltr"));
  EXPECT_EQ(props.value(QStringLiteral("Status")).toString(), QStringLiteral("normal"));
  EXPECT_TRUE(props.contains(QStringLiteral("IconThemePath")));
}

TEST_F(DBusMenuTest, AboutToShowNeedsNoUpdateAndNamesUnknownIds) {
  for (int id : {0, 1, 2, 3}) {
    const QDBusMessage r = Call(QStringLiteral("AboutToShow"), {id});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << id;
    // False tells the host that the layout it already has is still good to show.
    EXPECT_FALSE(r.arguments()[0].toBool()) << id;
  }
  EXPECT_EQ(Call(QStringLiteral("AboutToShow"), {4}).errorName(), QStringLiteral("com.canonical.dbusmenu.UnknownId"));
  const QDBusMessage g = Call(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0, 2, 5})});
  ASSERT_EQ(g.type(), QDBusMessage::ReplyMessage) << g.errorMessage().toStdString();
  ASSERT_EQ(g.arguments().size(), 2);
  // The first list holds the entries that need an update, the second the ids that are not known.
  EXPECT_EQ(qdbus_cast<QList<int>>(g.arguments()[0]), QList<int>{});
  EXPECT_EQ(qdbus_cast<QList<int>>(g.arguments()[1]), QList<int>{5});
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(DBusMenuTest, ClickedRunsEachEntrysOwnHandlerOnTheUiThreadAfterTheReply) {
  const struct {
    int id;
    const char* item;
  } cases[] = {{1, "A1"}, {2, "N1"}, {3, "N2"}};
  // Each handler stays in a modal loop longer than the host waits: the answer must not wait for it.
  modalMs_ = 700;
  for (const auto& c : cases) {
    clicks_.clear();
    // Click() would wait five seconds and hide a late answer. Here the limit is 350 ms against a
    // handler of 700 ms, so a reply sent after the handler would show up as a timeout error.
    const QDBusMessage r =
        Call(QStringLiteral("Event"),
             {c.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u}, kIface, 350);
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << c.item << ": " << r.errorMessage().toStdString();
    Pump();
    // The handler notes its click before it enters the modal wait, so the click counts from the
    // moment it starts.
    ASSERT_EQ(clicks_.size(), 1u) << c.item;
    EXPECT_EQ(clicks_[0].item, c.item);
    EXPECT_TRUE(clicks_[0].onUiThread) << c.item;
  }
}

TEST_F(DBusMenuTest, OtherEventsDisabledOrHiddenEntriesAndUnknownIdsRunNothing) {
  const auto event = [this](int id, const char* what) {
    return Call(QStringLiteral("Event"), {id, QString::fromLatin1(what), QVariant::fromValue(QDBusVariant(0)), 0u});
  };
  EXPECT_EQ(event(1, "hovered").type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(event(0, "opened").type(), QDBusMessage::ReplyMessage);
  // The root is a known id, so a click on it is answered normally, unlike id 8 below, although it
  // has nothing to run.
  EXPECT_EQ(event(0, "clicked").type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(event(8, "clicked").errorName(), QStringLiteral("com.canonical.dbusmenu.UnknownId"));
  Item(0)->SetEnabled(false);
  Item(1)->SetVisible(false);
  Click(1);
  Click(2);
  Pump();
  // The message is evaluated only when the expectation fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(clicks_.empty()) << clicks_.front().item;
  // The same entry runs once it is enabled again, so it was its state that held it back. The count
  // of one also shows that the earlier click was dropped, not kept for later.
  Item(0)->SetEnabled(true);
  Click(1);
  Pump();
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_[0].item, "A1");
}

TEST_F(DBusMenuTest, EventGroupRunsKnownEntriesAndReturnsUnknownIds) {
  QList<shell::DBusMenuEvent> events;
  events.append({3, QStringLiteral("clicked"), QDBusVariant(0), 0});
  events.append({12, QStringLiteral("clicked"), QDBusVariant(0), 0});
  const QDBusMessage r = Call(QStringLiteral("EventGroup"), {QVariant::fromValue(events)});
  ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
  // An unknown id does not fail the whole group: 12 comes back in the list while the click on 3
  // still runs.
  EXPECT_EQ(qdbus_cast<QList<int>>(r.arguments()[0]), QList<int>{12});
  Pump();
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_[0].item, "N2");
}

TEST_F(DBusMenuTest, ChangesOfTheComponentReachTheHostWithANewRevision) {
  const struct {
    const char* name;
    int index;
    std::function<void(forms::TMenuItem*)> change;
    const char* property;
    QVariant value;
  } cases[] = {
      {"caption", 0, [](forms::TMenuItem* i) { i->SetCaption(QStringLiteral("关于 && 帮助(&B)")); }, "label",
       QStringLiteral("关于 & 帮助(_B)")},
      {"disabled", 1, [](forms::TMenuItem* i) { i->SetEnabled(false); }, "enabled", false},
      {"hidden", 2, [](forms::TMenuItem* i) { i->SetVisible(false); }, "visible", false},
      {"enabled again", 1, [](forms::TMenuItem* i) { i->SetEnabled(true); }, "enabled", true},
  };
  // The cases share one menu and build on each other: "enabled again" is a change only because
  // "disabled" came before it on the same entry.
  for (const auto& c : cases) {
    const uint before = Layout().first;
    signals_.Got.clear();
    c.change(Item(c.index));
    Pump();
    const auto updates = SignalsNamed("ItemsPropertiesUpdated");
    ASSERT_EQ(updates.size(), 1u) << c.name;
    QList<shell::DBusMenuItemProperties> updated;
    updates[0].arguments()[0].value<QDBusArgument>() >> updated;
    ASSERT_EQ(updated.size(), 1) << c.name;
    EXPECT_EQ(updated[0].id, c.index + 1) << c.name;
    // The update carries just the property that changed, not the entry's full set.
    EXPECT_EQ(updated[0].properties.keys(), QStringList{QString::fromLatin1(c.property)}) << c.name;
    EXPECT_EQ(updated[0].properties.value(QString::fromLatin1(c.property)), c.value) << c.name;
    const auto [after, root] = Layout();
    // The revision has to grow, but by how much is left open.
    EXPECT_GT(after, before) << c.name;
    EXPECT_EQ(root.children[c.index].properties.value(QString::fromLatin1(c.property)), c.value) << c.name;
  }
  // Writing the same value again changes nothing and says nothing.
  signals_.Got.clear();
  // The last case above left this entry enabled, so this write changes nothing.
  Item(1)->SetEnabled(true);
  Pump();
  EXPECT_TRUE(signals_.Got.empty());
}

TEST_F(DBusMenuTest, NewEntriesAndTheMenusEndUpdateTheLayout) {
  const uint before = Layout().first;
  menu_->AddItem("N3", QStringLiteral("更多(&M)"), {});
  Pump();
  auto layouts = SignalsNamed("LayoutUpdated");
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_GT(layouts[0].arguments()[0].toUInt(), before);
  // Parent 0 tells the host to fetch the tree again from the root.
  EXPECT_EQ(layouts[0].arguments()[1].toInt(), 0);
  const auto [revision, root] = Layout();
  // Reading the layout does not raise the revision, so the host finds the very one the signal
  // announced.
  EXPECT_EQ(revision, layouts[0].arguments()[0].toUInt());
  ASSERT_EQ(root.children.size(), 4);
  EXPECT_EQ(root.children[3].properties.value(QStringLiteral("label")).toString(), QStringLiteral("更多(_M)"));

  signals_.Got.clear();
  // The exporter outlives its menu here, so the calls below must be answered without touching the
  // destroyed component.
  menu_.reset();
  Pump();
  EXPECT_EQ(SignalsNamed("LayoutUpdated").size(), 1u);
  // The root itself is still answered, now without children, while the entries' former ids have
  // become unknown.
  EXPECT_TRUE(Layout().second.children.isEmpty());
  EXPECT_EQ(Click(1).errorName(), QStringLiteral("com.canonical.dbusmenu.UnknownId"));
}

// The tray component hands its menu to the shell, and takes it back when the menu goes.
TEST(TrayIconMenuTest, TheShellKnowsTheIconsMenuUntilItGoes) {
  // The shell and the owner are declared first, so they are still there when the icon and the
  // menus are destroyed.
  shell::FakeShell fake;
  forms::TComponent owner(nullptr);
  auto trayIcon = std::make_unique<tray::TTrayIcon>(&owner, fake);
  auto menu = std::make_unique<forms::TPopupMenu>(&owner);
  const auto& d = trayIcon->IconData();
  EXPECT_EQ(fake.MenuOf(d.hWnd, d.uID), nullptr);
  trayIcon->SetPopupMenu(menu.get());
  EXPECT_EQ(fake.MenuOf(d.hWnd, d.uID), menu.get());
  // Destroying the menu has to clear both sides, the icon's own pointer and the shell's, or either
  // would be left dangling.
  menu.reset();
  EXPECT_EQ(trayIcon->PopupMenu(), nullptr);
  EXPECT_EQ(fake.MenuOf(d.hWnd, d.uID), nullptr);
  // Now the other way round: the icon goes while its menu lives on.
  auto again = std::make_unique<forms::TPopupMenu>(&owner);
  trayIcon->SetPopupMenu(again.get());
  // Copied out because d refers to data inside the icon, which the reset below destroys.
  const forms::HWND wnd = d.hWnd;
  const std::uintptr_t id = d.uID;
  trayIcon.reset();
  EXPECT_EQ(fake.MenuOf(wnd, id), nullptr);
}

}  // namespace

#include "DBusMenuTest.moc"
