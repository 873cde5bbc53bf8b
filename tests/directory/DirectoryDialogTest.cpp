// Choosing a row's station from the directory, by keyboard alone, in the real window over a
// recording player, with the directory's stand-in found and asked the way the program finds and
// asks the real one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "app/DirectoryDialog.h"
#include "app/MainForm.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/directory/DirectoryHarness.h"
#include "tray/TrayIcon.h"

using namespace app;
using namespace dirtest;

namespace {

const QString kJazz = QStringLiteral("9617a958-0601-11e8-ae97-52543be04c81");
const QString kSmooth = QStringLiteral("96202f73-0601-11e8-ae97-52543be04c81");

// Runs `act` on the dialog once it is the modal window, from inside its own event loop.
void WhenDialogShown(std::function<void(TDirectoryDialog*)> act) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    if (auto* d = dynamic_cast<TDirectoryDialog*>(QApplication::activeModalWidget()); d && d->isVisible()) {
      poll->stop();
      poll->deleteLater();
      // Keys go where the focus is, which the window has once it is active.
      d->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(d, kWaitMs));
      // The main window may hold a focused control of its own: wait for the focus inside the dialog.
      EXPECT_TRUE(QTest::qWaitFor([d] { return d->isAncestorOf(QApplication::focusWidget()); }, kWaitMs));
      act(d);
    }
  });
  poll->start();
}

template <class T>
T* Child(QWidget* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

class DirectoryDialogTest : public apptest::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_TRUE(NamesResolve());
  }
  void Build(const QString& mode) {
    server = std::make_unique<TStandIn>(QStringLiteral("127.0.0.4"), 0, QStringLiteral("nl1.dir.test"), mode);
    TForm1Options o;
    o.StationsFile = dir.path() + QStringLiteral("/stations.ini");
    o.Directory = Config(QStringLiteral("one.dir.test"), server->Port(), 5000);
    MainWindowFixture::Build(std::move(o));
    Show();
    form->Image14Click(nullptr);
    // Something is on air before the dialog opens: the default station.
    form->Label15DblClick(nullptr);
    log.clear();
  }
  // Opens the row's menu and picks the directory entry; `drive` runs inside the dialog.
  void Choose(int row, std::function<void(TDirectoryDialog*)> drive) {
    bool ran = false;
    WhenDialogShown([&](TDirectoryDialog* d) {
      drive(d);
      ran = true;
      if (d->isVisible()) d->reject();
    });
    forms::TPopupMenu::SetPopupHook([](const forms::TPopupMenu&, int, int) { return std::string("D1"); });
    const QPoint at = form->StationLabel(row)->geometry().center();
    QTest::mousePress(Win(), Qt::RightButton, {}, at);
    QTest::mouseRelease(Win(), Qt::RightButton, {}, at);
    EXPECT_TRUE(ran) << "the dialog never opened";
  }
  // Types the query into the focused search field and runs the search; true once `rows` show.
  static bool Search(TDirectoryDialog* d, const QString& text, int rows) {
    auto* query = Child<QLineEdit>(d, "DirectoryQuery");
    query->selectAll();
    QTest::keyClicks(query, text);
    Key(Qt::Key_Return);
    auto* results = Child<QTreeWidget>(d, "DirectoryResults");
    auto* status = Child<QLabel>(d, "DirectoryStatus");
    return QTest::qWaitFor(
        [&] { return results->topLevelItemCount() == rows && status->text() != QStringLiteral("正在搜索..."); },
        kWaitMs);
  }
  std::vector<std::string> Loads() const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind("load ", 0) == 0) out.push_back(l.substr(0, l.find(" [")));
    return out;
  }

  QTemporaryDir dir;
  std::unique_ptr<TStandIn> server;
};

TEST_F(DirectoryDialogTest, SearchSaveAndPlayByKeyboardAlone) {
  Build(QStringLiteral("normal"));
  Choose(2, [&](TDirectoryDialog* d) {
    auto* query = Child<QLineEdit>(d, "DirectoryQuery");
    EXPECT_EQ(QApplication::focusWidget(), query) << "the search field has focus";
    EXPECT_EQ(query->text(), form->Stations().DisplayName(2)) << "with the row's name in it";
    ASSERT_TRUE(Search(d, QStringLiteral("jazz"), 2));
    auto* results = Child<QTreeWidget>(d, "DirectoryResults");
    EXPECT_EQ(results->topLevelItem(0)->text(0), QStringLiteral("Jazz Lounge"));
    EXPECT_EQ(results->topLevelItem(0)->text(1), QStringLiteral("Austria"));
    EXPECT_EQ(results->topLevelItem(0)->text(2), QStringLiteral("MP3"));
    EXPECT_EQ(results->topLevelItem(0)->text(3), QStringLiteral("128 kbit/s"));
    EXPECT_TRUE(log.empty()) << "searching plays nothing";
    Key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), results);
    EXPECT_EQ(results->currentItem(), results->topLevelItem(0));
    Key(Qt::Key_Return);
  });
  EXPECT_EQ(form->Stations().Edit(2), (player::TStationEdit{QStringLiteral("Jazz Lounge"),
                                                            QStringLiteral("http://127.0.0.1:18081/jazz"), kJazz}));
  EXPECT_EQ(form->StationLabel(2)->Caption(), QStringLiteral("Jazz Lounge"));
  EXPECT_EQ(Loads(), std::vector<std::string>{"load http://127.0.0.1:18081/jazz"}) << "and it plays at once";
  EXPECT_EQ(form->OnAir(), QStringLiteral("Jazz Lounge"));
  QFile file(dir.path() + QStringLiteral("/stations.ini"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("uuid=" + kJazz.toLatin1()));
  // The directory hears of the play; these lines are the requests of one search, one save and play.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->Requests().size() == 2; }, kWaitMs));
  const QStringList requests = server->Requests();
  for (const QString& r : requests) std::printf("%s\n", qPrintable(r));
  EXPECT_TRUE(requests[0].contains(QStringLiteral(" GET /json/stations/search?name=jazz&hidebroken=true&")));
  EXPECT_TRUE(requests[1].endsWith(QStringLiteral(" GET /json/url/") + kJazz + QStringLiteral(" ua=Velnor/") +
                                   QStringLiteral(VELNOR_VERSION)));
}

TEST_F(DirectoryDialogTest, SpacePreviewsAndEscapePutsBackWhatWasPlaying) {
  Build(QStringLiteral("normal"));
  const QString before = form->OnAir();
  Choose(4, [&](TDirectoryDialog* d) {
    ASSERT_TRUE(Search(d, QStringLiteral("jazz"), 2));
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    Key(Qt::Key_Space);
    EXPECT_EQ(form->OnAir(), QStringLiteral("Smooth Jazz Forever And Ever With A Very Long Name"));
    EXPECT_TRUE(d->isVisible()) << "a preview keeps the dialog open";
    Key(Qt::Key_Escape);
  });
  EXPECT_FALSE(form->Stations().Edit(4).has_value()) << "nothing saved";
  EXPECT_EQ(Loads(), (std::vector<std::string>{
                         "load http://127.0.0.1:18081/smooth",
                         "load " + QString::fromStdU16String(player::StreamURL(player::kStations[9])).toStdString()}));
  EXPECT_EQ(form->OnAir(), before);
  EXPECT_EQ(form->TrayIcon1->Hint(), player::TrayHint(before.toStdString()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->Requests().size() == 2; }, kWaitMs));
  EXPECT_TRUE(server->Requests()[1].contains(QStringLiteral(" GET /json/url/") + kSmooth)) << "a preview is a play";
}

TEST_F(DirectoryDialogTest, ALongNameIsCutToThePresetLength) {
  Build(QStringLiteral("normal"));
  Choose(0, [&](TDirectoryDialog* d) {
    ASSERT_TRUE(Search(d, QStringLiteral("smooth"), 1));
    Key(Qt::Key_Down);
    Key(Qt::Key_Return);
  });
  ASSERT_TRUE(form->Stations().Edit(0).has_value());
  EXPECT_EQ(form->Stations().Edit(0)->name, QStringLiteral("Smooth Jazz Forever And Ever Wit"));
}

// Each bad answer of the client's table, seen from the dialog: one plain sentence, no rows, and
// nothing played or saved whatever keys follow.
TEST_F(DirectoryDialogTest, ABadAnswerIsOnePlainSentenceAndChangesNothing) {
  for (const char* mode : {"html", "5xx", "wrongtypes", "million"}) {
    SCOPED_TRACE(mode);
    Build(QString::fromLatin1(mode));
    Choose(1, [&](TDirectoryDialog* d) {
      auto* status = Child<QLabel>(d, "DirectoryStatus");
      Key(Qt::Key_Return);
      ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == directory::UnreachableText(); }, kWaitMs));
      Key(Qt::Key_Down);
      EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(d, "DirectoryQuery")) << "no results to go into";
      Key(Qt::Key_Return);
      Key(Qt::Key_Space);
      Key(Qt::Key_Escape);
    });
    EXPECT_FALSE(form->Stations().Edit(1).has_value());
    EXPECT_TRUE(Loads().empty());
  }
}

}  // namespace
