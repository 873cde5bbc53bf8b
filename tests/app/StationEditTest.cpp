// The listener's own stations, driven through the real widgets: the row's menu on the right button,
// the edit dialog and its refusals, the edited name wherever the preset's appears, the file it is
// kept in; and streams opened from outside the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "app/MainForm.h"
#include "app/Velnor.h"
#include "shell/FakeShell.h"
#include "stations/Stations.h"
#include "tests/app/MainWindowFixture.h"
#include "tray/TrayIcon.h"

using namespace app;
using apptest::RecordingBackend;

namespace {

// Runs `act` on the first widget of type T that becomes the active popup or modal window, from
// inside whatever event loop is running by then (a menu's or a dialog's).
template <class T>
void WhenShown(std::function<void(T*)> act) {
  // On the heap because it must outlive this call: WhenShown returns at once, and the widget
  // appears only after a later step opens it. For the same reason the handler keeps its own copy
  // of act. Arm it before the step that blocks in a menu or dialog.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    // A popup goes before a modal window. A widget of another type leaves the timer polling, so
    // one waiter for a menu and one for a dialog can be armed together.
    QWidget* w =
        QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
    if (T* t = qobject_cast<T*>(w); t && t->isVisible()) {
      // Stopped before act runs, because act may open another event loop in which the timer would
      // fire again. It is deleted later since this is its own handler.
      poll->stop();
      poll->deleteLater();
      act(t);
    }
  });
  poll->start();
}

// Picks the menu entry with this object name, as a click on it would.
void PickFromMenu(const char* entry) {
  // Only arms the pick; the RightClick that follows opens the menu and sets it off.
  WhenShown<QMenu>([entry](QMenu* menu) {
    for (QAction* a : menu->actions())
      if (a->objectName() == QLatin1String(entry)) {
        menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
    // The menu is closed as well as the failure noted; left open, it would keep its event loop,
    // and the test, waiting.
    ADD_FAILURE() << "no menu entry " << entry;
    menu->close();
  });
}

// Types as a listener does: Latin text key by key, Chinese as an input method commits it.
void Type(QLineEdit* field, const QString& text) {
  // The old text is selected and erased first, so an empty text leaves the field empty, which the
  // refusal cases rely on.
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(field, c.toLatin1());
    } else {
      // Each character is committed by itself. This suits the Chinese text used here, where one
      // QChar is one character.
      QInputMethodEvent commit;
      commit.setCommitString(QString(c));
      QApplication::sendEvent(field, &commit);
    }
  }
}

// Adds a station file of the test's own to the window fixture. Building twice within one test
// stands for a restart, since the file is all that carries over.
class StationEditTest : public apptest::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // Only the path is set. The velnor folder is not created, so a test can tell whether the
    // program wrote anything.
    file = dir.path() + QStringLiteral("/velnor/stations.ini");
  }
  // The window with its stations kept in the test's file, and the log of this window alone.
  void Build(std::optional<TOpenTarget> start = std::nullopt) {
    // The old window goes before the new one reads the file, and the log is cleared after that, so
    // commands sent while closing are not counted for the new window.
    form.reset();
    log.clear();
    TForm1Options o;
    o.StationsFile = file;
    o.StartStream = std::move(start);
    MainWindowFixture::Build(std::move(o));
  }
  void ShowExpanded() {
    Show();
    form->Image14Click(nullptr);
    // Lets the window handle its events before RowAt reads label positions and clicks are aimed at
    // them.
    QTest::qWait(50);
  }
  // Rows count from 0 and match the station table: row 2 is Label8 and kStations[2], row 9 is
  // Label15.
  QPoint RowAt(int row) { return form->StationLabel(row)->geometry().center(); }
  // When a pick is armed, this returns only after the menu and the dialog it opened have closed,
  // so results can be checked on the next line.
  void RightClick(int row) {
    QTest::mousePress(Win(), Qt::RightButton, {}, RowAt(row));
    QTest::mouseRelease(Win(), Qt::RightButton, {}, RowAt(row));
  }
  // The load commands in order, each with what the window showed at that moment in brackets.
  std::vector<std::string> Loads() const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind("load ", 0) == 0) out.push_back(l);
    return out;
  }

  QTemporaryDir dir;
  QString file;
};

TEST_F(StationEditTest, RightButtonOnARowOpensItsMenuAndTouchesNothingElse) {
  Build();
  ShowExpanded();
  std::vector<std::string> menus;
  // The hook notes which menu was asked for, so the test can look at the entries without a menu
  // loop to get out of.
  forms::TPopupMenu::SetPopupHook([&](const forms::TPopupMenu& m, int, int) {
    menus.push_back(m.Name);
    return std::string();
  });
  RightClick(2);
  // The sizes and names are asserted because the lines below index into the items.
  ASSERT_EQ(menus, std::vector<std::string>{"StationMenu1"});
  ASSERT_EQ(form->StationMenu1->Items().size(), 5u);
  EXPECT_EQ(form->StationMenu1->Items()[0]->Caption(), QStringLiteral("编辑电台..."));
  EXPECT_EQ(form->StationMenu1->Items()[1]->Caption(), QStringLiteral("恢复默认电台"));
  EXPECT_EQ(form->StationMenu1->Items()[2]->Caption(), QStringLiteral("从电台目录选择..."));
  EXPECT_EQ(form->StationMenu1->Items()[3]->Caption(), QStringLiteral("导出电台列表..."));
  EXPECT_EQ(form->StationMenu1->Items()[4]->Caption(), QStringLiteral("导入电台列表..."));
  EXPECT_FALSE(form->Image18->Visible()) << "the highlight is the left button's";
  EXPECT_TRUE(log.empty()) << "the player is not touched";
  EXPECT_EQ(form->Label6->Caption(), QStringLiteral("Velnor Quelfa！"));
  // A right press released off the row, and a left click, open no menu; the left click highlights.
  QTest::mousePress(Win(), Qt::RightButton, {}, RowAt(2));
  // The release is what counts: this point is off the row, so the press on it comes to nothing.
  QTest::mouseRelease(Win(), Qt::RightButton, {}, QPoint(400, 100));
  QTest::mouseClick(Win(), Qt::LeftButton, {}, RowAt(3));
  // Still the one menu from the first right click; neither later gesture added another.
  EXPECT_EQ(menus.size(), 1u);
  EXPECT_TRUE(form->Image18->Visible());
  EXPECT_EQ(form->Image18->Top(), 232);
  // Looks for the folder and not just the file, so even an empty folder left behind would fail.
  EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/velnor"))) << "nothing is written without edits";
}

TEST_F(StationEditTest, TheDialogRefusesBadInputInPlaceThenTheEditShowsEverywhereAndSurvivesARestart) {
  Build();
  ShowExpanded();
  // The order matters: the menu pick and the dialog script are armed first, then RightClick runs
  // both inside its own event loops.
  PickFromMenu("E1");
  std::vector<QString> refusals;
  // Set only at the end of the dialog script, so the assertion after RightClick also proves that
  // the dialog opened and the script ran through.
  bool accepted = false;
  // Capturing locals by reference is sound because RightClick does not return until the dialog has
  // closed.
  WhenShown<QDialog>([&](QDialog* d) {
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("StationName"));
    auto* url = d->findChild<QLineEdit*>(QStringLiteral("StationAddress"));
    auto* problem = d->findChild<QLabel*>(QStringLiteral("StationProblem"));
    QPushButton* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    // It opens on what the row plays now.
    EXPECT_EQ(name->text(), QStringLiteral("QQ-欢乐派对"));
    EXPECT_EQ(url->text(), QString::fromStdU16String(player::StreamURL(player::kStations[2])));
    struct Bad {
      QString name, url;
    };
    // In order: an empty name, a name of 33 characters against a limit of 32, a refused scheme,
    // and an address without a scheme. The four messages are checked below by the same positions.
    for (const Bad& b : std::vector<Bad>{{QString(), QStringLiteral("http://a.example/x")},
                                         {QString(33, QLatin1Char('n')), QStringLiteral("http://a.example/x")},
                                         {QStringLiteral("好台"), QStringLiteral("rtsp://a.example/x")},
                                         {QStringLiteral("好台"), QStringLiteral("a.example/x")}}) {
      Type(name, b.name);
      Type(url, b.url);
      QTest::mouseClick(ok, Qt::LeftButton);
      // A refusal leaves the dialog open with the problem shown in it, so the next pair can be
      // typed straight away.
      EXPECT_TRUE(d->isVisible()) << "refused: " << b.name.toStdString() << " " << b.url.toStdString();
      EXPECT_TRUE(problem->isVisible());
      refusals.push_back(problem->text());
    }
    // The spaces around the name are dropped: every place below shows "我的台".
    Type(name, QStringLiteral("  我的台  "));
    Type(url, QStringLiteral("http://127.0.0.1:9/mine"));
    QTest::mouseClick(ok, Qt::LeftButton);
    accepted = !d->isVisible();
  });
  RightClick(2);
  ASSERT_TRUE(accepted);
  ASSERT_EQ(refusals.size(), 4u);
  EXPECT_TRUE(refusals[0].contains(QStringLiteral("不能为空")));
  EXPECT_TRUE(refusals[1].contains(QStringLiteral("32")));
  EXPECT_TRUE(refusals[2].contains(QStringLiteral("mms://")));
  EXPECT_TRUE(refusals[3].contains(QStringLiteral("mms://")));
  // Refusals are told inside the dialog and must not raise a message box too.
  EXPECT_TRUE(boxes.empty());

  EXPECT_EQ(form->Label8->Caption(), QStringLiteral("我的台"));
  QTest::mouseDClick(Win(), Qt::LeftButton, {}, RowAt(2));
  // The brackets hold what the window showed when the load was sent, so the edited name was
  // already up before the engine was asked to play.
  EXPECT_EQ(Loads().back(), "load http://127.0.0.1:9/mine [我的台|Velnor播放器]");
  EXPECT_EQ(form->Label6->Caption(), QStringLiteral("我的台"));
  EXPECT_EQ(form->TrayIcon1->Hint(), "我的台 - Velnor播放器");
  EXPECT_TRUE(QFileInfo::exists(file));

  // A new run reads it back; the other rows are the presets.
  Build();
  EXPECT_EQ(form->Label8->Caption(), QStringLiteral("我的台"));
  EXPECT_EQ(form->Label9->Caption(), QStringLiteral("QQ -- 音乐休闲"));
  // A file the program wrote itself must be read back without a complaint.
  EXPECT_TRUE(form->TakeNotices().isEmpty());

  // Put back: the preset's captions, names and address, and no file left.
  ShowExpanded();
  PickFromMenu("R1");
  RightClick(2);
  // Restoring brings back both forms of the preset: the caption in the row, and the name on the
  // face and tray once it plays.
  EXPECT_EQ(form->Label8->Caption(), QStringLiteral("QQ -- 欢乐派对"));
  QTest::mouseDClick(Win(), Qt::LeftButton, {}, RowAt(2));
  EXPECT_EQ(form->Label6->Caption(), QStringLiteral("QQ-欢乐派对"));
  EXPECT_EQ(form->TrayIcon1->Hint(), "QQ-欢乐派对 - Velnor播放器");
  EXPECT_EQ(Loads().back().substr(0, 11), "load mms://");
  // This was the only edit, and with none left the file is removed rather than kept empty.
  EXPECT_FALSE(QFileInfo::exists(file));
}

// A station from the directory keeps the directory's id while its address stays; a new address
// is the listener's own station.
TEST_F(StationEditTest, RenamingADirectoryStationKeepsItsIdANewAddressDropsIt) {
  const QString id = QStringLiteral("9617a958-0601-11e8-ae97-52543be04c81");
  Build();
  ShowExpanded();
  // Placed straight into the stations, so the test needs an id but no directory to pick it from.
  form->Stations().SetEdit(2, {QStringLiteral("Jazz"), QStringLiteral("http://a.example/j"), id});
  // One full edit through the widgets: arm the menu, arm the dialog, then open them. Both strings
  // can be taken by reference because RightClick ends before this lambda returns.
  const auto edit = [&](const QString& newName, const QString& newUrl) {
    PickFromMenu("E1");
    WhenShown<QDialog>([&](QDialog* d) {
      Type(d->findChild<QLineEdit*>(QStringLiteral("StationName")), newName);
      Type(d->findChild<QLineEdit*>(QStringLiteral("StationAddress")), newUrl);
      QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    RightClick(2);
  };
  // Only the name differs from what is stored, so the id stays.
  edit(QStringLiteral("My Jazz"), QStringLiteral("http://a.example/j"));
  EXPECT_EQ(form->Stations().Edit(2),
            (player::TStationEdit{QStringLiteral("My Jazz"), QStringLiteral("http://a.example/j"), id}));
  // Now the address changes and the name does not. The expected value names no third field, so the
  // id must be back at its default.
  edit(QStringLiteral("My Jazz"), QStringLiteral("http://a.example/mine"));
  EXPECT_EQ(form->Stations().Edit(2),
            (player::TStationEdit{QStringLiteral("My Jazz"), QStringLiteral("http://a.example/mine")}));
}

TEST_F(StationEditTest, CancellingTheDialogChangesNothing) {
  Build();
  ShowExpanded();
  PickFromMenu("E1");
  WhenShown<QDialog>([](QDialog* d) {
    // Something is typed before Escape, so an edit stored while typing would show in the row or in
    // the file.
    Type(d->findChild<QLineEdit*>(QStringLiteral("StationName")), QStringLiteral("不要"));
    QTest::keyClick(d, Qt::Key_Escape);
  });
  RightClick(9);
  EXPECT_EQ(form->Label15->Caption(), QStringLiteral("Velnor Quelfa"));
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(StationEditTest, ABrokenStationFileGivesThePresetsAndOneMessage) {
  // The fixture sets only the path, so the folder has to be made before a file can be put in it.
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The section breaks off after its name, with no address.
  f.write("[3]\nname=半个");
  // Closed before the window is built, so that the text is on disk when the stations are read.
  f.close();
  Build();
  const QStringList notices = form->TakeNotices();
  // Asserted because the next line reads the first notice, which has to name the file so that the
  // listener can find it.
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].contains(file));
  EXPECT_TRUE(form->TakeNotices().isEmpty()) << "said once";
  EXPECT_EQ(form->Label8->Caption(), QStringLiteral("QQ -- 欢乐派对"));
  EXPECT_FALSE(QFileInfo::exists(file));
  // Exactly one file remains, and it is not under the old name: the broken text was moved, not
  // deleted, and no new station file was written.
  EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files).size(), 1) << "kept aside";
}

// The stream given at the start is shown on the face and tray at once, but loaded only at the
// first use of the player.
TEST_F(StationEditTest, AStartStreamPlaysInPlaceOfTheDefaultStation) {
  Build(TOpenTarget{u"http://127.0.0.1:9/asked", QStringLiteral("asked.example")});
  EXPECT_EQ(form->Label6->Caption(), QStringLiteral("asked.example"));
  EXPECT_EQ(form->TrayIcon1->Hint(), "asked.example - Velnor播放器");
  EXPECT_TRUE(log.empty()) << "naming it is not a use of the player";
  // Called by hand, so the moment of the first load does not depend on a running timer.
  form->Timer1Timer(nullptr);  // the first use
  ASSERT_EQ(Loads().size(), 1u);
  // The first 33 characters reach two letters into the name, which checks that the address ends
  // where it should and that the name was already on the face.
  EXPECT_EQ(Loads()[0].substr(0, 33), "load http://127.0.0.1:9/asked [as");
  // The presets are still the presets.
  ShowExpanded();
  QTest::mouseDClick(Win(), Qt::LeftButton, {}, RowAt(9));
  EXPECT_EQ(form->Label6->Caption(), QStringLiteral("Velnor Quelfa！"));
}

TEST_F(StationEditTest, AStreamFromOutsideTunesAsADoubleClickDoesAndBadInputIsSaid) {
  Build();
  // Gets the default station playing first, so the request has something to replace.
  form->Timer1Timer(nullptr);
  form->OpenRequest(QStringLiteral("mmsh://radio.example:8080/x"));
  EXPECT_EQ(form->Label6->Caption(), QStringLiteral("radio.example"));
  EXPECT_EQ(form->TrayIcon1->Hint(), "radio.example - Velnor播放器");
  EXPECT_EQ(Loads().back(), "load mmsh://radio.example:8080/x [radio.example|Velnor播放器]");
  // Taken after the good request; the bad ones must not add a load.
  const std::size_t loads = Loads().size();
  for (const QString& bad : {QStringLiteral("gopher://x/y"), dir.path() + QStringLiteral("/missing.pls")}) {
    // Cleared for each request, so exactly one message is expected for each and not a running
    // total.
    boxes.clear();
    form->OpenRequest(bad);
    ASSERT_EQ(boxes.size(), 1u) << bad.toStdString();
  }
  EXPECT_EQ(Loads().size(), loads) << "what plays goes on playing";
  EXPECT_EQ(form->Label6->Caption(), QStringLiteral("radio.example"));
}

TEST(VelnorProgramOpen, ACommandLineStreamPlaysAndBadInputIsSaidOnceTheWindowIsUp) {
  struct Case {
    const char* what;
    const char* argument;
    const char* firstLoad;  // prefix
    int boxes;              // besides the connection-failure box
  };
  for (const Case& c : std::vector<Case>{{"a stream", "http://127.0.0.1:9/cli", "load http://127.0.0.1:9/cli", 0},
                                         {"an unknown scheme", "ftp://127.0.0.1/x", "load mms://", 1},
                                         {"a missing file", "/nonexistent/x.pls", "load mms://", 1}}) {
    shell::FakeShell fake;
    std::vector<std::string> log;
    TVelnorOptions o;
    o.Form.Shell = &fake;
    o.Form.ProbeURL = "http://127.0.0.1:1/";
    o.Form.MakePlayer = [&log] {
      // The real player over a recording engine: the program's own logic decides what to load, and
      // the log shows it.
      return std::make_unique<player::TWindowsMediaPlayer>(std::make_unique<RecordingBackend>(log));
    };
    std::vector<QString> boxes;
    bool visibleAtBox = true;
    TForm1* form = nullptr;
    o.MessageBoxHook = [&](const QString& text, const QString&, unsigned) {
      boxes.push_back(text);
      // The first box is the connection failure and is not judged. From the second on, the form
      // must exist and be visible, and one early message keeps the flag false.
      if (boxes.size() > 1) visibleAtBox = visibleAtBox && form && form->isVisible();
      return forms::IDOK;
    };
    o.OnFormCreated = [&](TForm1& f) {
      form = &f;
      // Leaves 2.5 s for the first load and the messages before N2Click. With the form as context,
      // the call is dropped if the form goes first.
      QTimer::singleShot(2500, &f, [&f] { f.N2Click(nullptr); });
    };
    char name[] = "velnor";
    // argv needs writable characters, so the argument is copied into a string that lives until
    // RunVelnor returns.
    std::string arg = c.argument;
    char* argv[] = {name, arg.data(), nullptr};
    EXPECT_EQ(RunVelnor(2, argv, o), 0) << c.what;
    // One box for the connection failure, plus those for the argument: 1 for a good stream, 2 for
    // a bad one.
    EXPECT_EQ(static_cast<int>(boxes.size()), 1 + c.boxes) << c.what;
    EXPECT_TRUE(visibleAtBox) << c.what << ": the message comes once the window is up";
    std::string first;
    for (const std::string& l : log)
      if (l.rfind("load ", 0) == 0) {
        first = l;
        break;
      }
    // Position 0 means the line begins with the expected prefix. If nothing was loaded, first is
    // empty and the search fails, so that case is caught too.
    EXPECT_EQ(first.rfind(c.firstLoad, 0), 0u) << c.what << ": " << first;
  }
}

}  // namespace
