// The face's own menu against the real window: where the right button opens it, what its entries
// show and do, and the titles it keeps.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/FaceEvents.h"
#include "app/HistoryDialog.h"
#include "app/MainForm.h"
#include "player/RecordingControl.h"
#include "tests/app/MainWindowFixture.h"

using namespace app;

namespace {

// Records as it is told, and can stop by itself as a full disk would make it.
class FakeRecording : public player::IRecordingControl {
 public:
  void setRecording(bool on) override {
    on_ = on;
    if (listener_) listener_();
  }
  bool recording() const override { return on_; }
  void setOnRecordingChanged(std::function<void()> l) override { listener_ = std::move(l); }
  std::u16string problem() const override { return problem_; }
  // Ends the recording as a full disk or a failed write does.
  void Fail(const std::u16string& why) {
    // The reason is set first, because setRecording() calls the listener at once and the listener
    // may ask for problem().
    problem_ = why;
    setRecording(false);
  }

 private:
  bool on_ = false;
  std::u16string problem_;
  std::function<void()> listener_;
};

// A hook takes the place of the real popup, so no menu blocks the test: menus lists what would
// have opened, and pick is the entry the next opening pretends the user chose.
class FaceMenuTest : public apptest::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    forms::TPopupMenu::SetPopupHook([this](const forms::TPopupMenu& m, int, int) {
      menus.push_back(m.Name);
      // The choice is handed out once and cleared, so a later plain right click opens the menu
      // without choosing anything.
      return std::exchange(pick, std::string());
    });
  }
  // Each call uses the same two files, so a second call within a test acts as a restart that reads
  // what the earlier window wrote. The settings path lies in a folder that does not exist at
  // first, so the program has to create it.
  void BuildWithFiles(player::IRecordingControl* recording = nullptr) {
    app::TForm1Options o;
    o.HistoryFile = dir.filePath(QStringLiteral("history.json"));
    o.SettingsFile = dir.filePath(QStringLiteral("velnor/settings.json"));
    o.Recording = recording;
    o.NotificationBus = QStringLiteral("unix:path=/nonexistent/velnor-test");  // none: notifications go nowhere
    Build(std::move(o));
    Show();
    player->controls.play();
    backend->Events()->onFileLoaded(backend->Entry());
  }
  void RightClickAt(QPoint p) {
    QTest::mousePress(Win(), Qt::RightButton, {}, p);
    QTest::mouseRelease(Win(), Qt::RightButton, {}, p);
  }
  // The choice is set before the click because the hook runs during it. If no menu opened, it
  // would stay waiting for the next one.
  void Choose(const std::string& item) {
    pick = item;
    RightClickAt(kBareFace);
  }
  // Makes one refresh happen now by calling the timer's handler; an empty title stands for a
  // stream that has not sent one yet.
  void Hear(const std::string& title) {
    backend->NowPlaying = title;
    form->Timer1->OnTimer()(form->Timer1.get());
  }
  // Gives the titles in stored order, oldest first, the reverse of what the history dialog shows.
  QStringList HistoryTitles() const {
    QStringList out;
    for (const THeard& h : form->History().Entries()) out.push_back(h.title);
    return out;
  }

  // Over the face picture and the status text: nothing there answers the mouse.
  static constexpr QPoint kBareFace{150, 60};
  QTemporaryDir dir;
  std::vector<std::string> menus;
  std::string pick;
};

TEST_F(FaceMenuTest, RightReleaseOnTheBareFaceOpensTheMenuAndNowhereElse) {
  BuildWithFiles();
  RightClickAt(kBareFace);
  ASSERT_EQ(menus, std::vector<std::string>{"FaceMenu1"});
  QStringList captions;
  for (const auto& item : form->FaceMenu1->Items()) captions.push_back(item->Caption());
  EXPECT_EQ(captions, (QStringList{QStringLiteral("最近播放..."), QStringLiteral("复制歌名"), QStringLiteral("录音"),
                                   QStringLiteral("定时关闭"), QStringLiteral("歌曲变化时通知")}));
  QStringList sleep;
  for (const auto& item : form->T1->Items()) sleep.push_back(item->Caption());
  EXPECT_EQ(sleep, (QStringList{QStringLiteral("关闭"), QStringLiteral("15 分钟"), QStringLiteral("30 分钟"),
                                QStringLiteral("60 分钟"), QStringLiteral("90 分钟")}));

  // Emptied so that what follows can demand that nothing opened. It is not emptied again between
  // the cases, as one entry already fails the test.
  menus.clear();
  struct Case {
    const char* name;
    QPoint at;
  };
  // Hot zones keep the right button to themselves: the knob, the play button, the list switch.
  for (const Case& c : {Case{"knob", QPoint(198, 132)}, Case{"play button", form->Image5->geometry().center()},
                        Case{"list switch", form->Image14->geometry().center()}}) {
    RightClickAt(c.at);
    EXPECT_TRUE(menus.empty()) << c.name;
  }
  // A left click on the bare face opens nothing either, and a press released off the face neither.
  QTest::mouseClick(Win(), Qt::LeftButton, {}, kBareFace);
  // The press alone must not be enough: the release falls at x = 400, away from the face, and has
  // to cancel the menu.
  QTest::mousePress(Win(), Qt::RightButton, {}, kBareFace);
  QTest::mouseRelease(Win(), Qt::RightButton, {}, QPoint(400, 60));
  EXPECT_TRUE(menus.empty());
  // A right press must not begin a window drag, which would otherwise go on after the button is
  // up.
  EXPECT_FALSE(form->Dragging);
}

TEST_F(FaceMenuTest, TheMenuKeyAndShiftF10OpenItFromTheKeyboard) {
  BuildWithFiles();
  form->activateWindow();
  QTest::keyClick(Win(), Qt::Key_Menu);
  QTest::keyClick(Win(), Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_EQ(menus, (std::vector<std::string>{"FaceMenu1", "FaceMenu1"}));
  // The keyboard goes through the same hook as the mouse, so a choice made this way takes effect
  // too.
  pick = "T60";
  QTest::keyClick(Win(), Qt::Key_Menu);
  EXPECT_EQ(form->SleepTimer().Minutes(), 60);
}

TEST_F(FaceMenuTest, TheStationRowsKeepTheirOwnMenuInTheListMode) {
  BuildWithFiles();
  form->Image14Click(form->Image14);
  RightClickAt(form->StationLabel(2)->geometry().center());
  RightClickAt(QPoint(450, 350));  // the right-hand picture closes the list on a double click: a hot zone
  RightClickAt(QPoint(30, 300));   // the list's background, left of the rows
  // Three right clicks give two menus: the row opens its own, the picture opens none, and the bare
  // background opens the face's.
  EXPECT_EQ(menus, (std::vector<std::string>{"StationMenu1", "FaceMenu1"}));
}

TEST_F(FaceMenuTest, EveryNewTitleIsKeptOnceWithItsStationAndCopied) {
  BuildWithFiles();
  Choose("C1");
  // The hook returns C1 even though the entry is disabled, so the menu is still counted once while
  // the entry itself must be greyed.
  EXPECT_TRUE(menus.size() == 1 && !form->C1->Enabled()) << "nothing to copy before a title";

  const qint64 before = QDateTime::currentSecsSinceEpoch();
  // Five readings make two entries. The repeat is ignored, the empty title is neither kept nor
  // allowed to make the program forget the last song, so the fourth reading is still a repeat, and
  // only the fifth is new.
  Hear("Artist A - Song 1");
  Hear("Artist A - Song 1");  // read again at the next refresh
  Hear("");                   // a reconnect, no title yet
  Hear("Artist A - Song 1");  // the same song after it
  Hear("Artist B - 歌 2");
  // This moves to another station, so playback has to be started and reported as loaded again
  // before a title counts. The title is then the same as the last one but the station differs,
  // which makes the third entry.
  form->Label4DblClick(form->Label4);
  player->controls.play();
  backend->Events()->onFileLoaded(backend->Entry());
  Hear("Artist B - 歌 2");  // on another station it is another hearing
  EXPECT_EQ(HistoryTitles(), (QStringList{QStringLiteral("Artist A - Song 1"), QStringLiteral("Artist B - 歌 2"),
                                          QStringLiteral("Artist B - 歌 2")}));
  EXPECT_EQ(form->History().Entries().front().station, QStringLiteral("Velnor Quelfa！"));
  EXPECT_EQ(form->History().Entries().back().station, QStringLiteral("天津音乐电台"));
  EXPECT_GE(form->History().Entries().front().time, before);

  Choose("C1");
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Artist B - 歌 2"));

  // A restart finds them again.
  Build([&] {
    // Only the history file is passed on, so the three entries can have come from nowhere else.
    app::TForm1Options o;
    o.HistoryFile = dir.filePath(QStringLiteral("history.json"));
    return o;
  }());
  EXPECT_EQ(form->History().Entries().size(), 3u);
}

TEST_F(FaceMenuTest, RecentListShowsNewestFirstAndCopiesTheChosenRows) {
  BuildWithFiles();
  for (const char* t : {"One", "Two", "Three"}) Hear(t);
  Choose("H1");
  auto* dialog = form->findChild<THistoryDialog*>(QStringLiteral("HistoryDialog"));
  ASSERT_NE(dialog, nullptr);
  // Key events and focus need a window that is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  QTableWidget* table = dialog->Table();
  ASSERT_EQ(table->rowCount(), 3);
  // Row 0 is the latest title, with the station in column 1 and the title in column 2.
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("Three"));
  EXPECT_EQ(table->item(2, 2)->text(), QStringLiteral("One"));
  EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Velnor Quelfa！"));
  EXPECT_FALSE(table->accessibleName().isEmpty());

  // By keyboard alone: the first row is current; Shift+Down takes the second too; the copy key copies.
  table->setFocus();
  table->selectRow(0);
  QTest::keyClick(table, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
  // Two rows must give exactly two lines; a line break after the last one would make split()
  // return a third, empty part.
  const QStringList lines = QApplication::clipboard()->text().split(u'\n');
  ASSERT_EQ(lines.size(), 2) << QApplication::clipboard()->text().toStdString();
  // Only the end is compared, because the text before the first tab differs from run to run.
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tVelnor Quelfa！\tThree")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tTwo")));

  // Choosing the entry again shows one list, as it is now.
  Hear("Four");
  Choose("H1");
  const auto dialogs = form->findChildren<THistoryDialog*>(QStringLiteral("HistoryDialog"));
  // findChildren also counts hidden dialogs, so an old list that was merely closed or left behind
  // would show here.
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_EQ(dialogs.front()->Table()->item(0, 2)->text(), QStringLiteral("Four"));
}

TEST_F(FaceMenuTest, RecordingIsGreyedWithoutARecorderAndFollowsOneThatExists) {
  BuildWithFiles();
  RightClickAt(kBareFace);
  EXPECT_FALSE(form->Rec1->Enabled());
  EXPECT_FALSE(form->Rec1->Checked());
  EXPECT_FALSE(form->Rec1->Hint().isEmpty()) << "a screen reader is told why";

  // This recorder is a local variable and dies before the fixture does, while the window keeps a
  // pointer to it; hence the window is reset by hand before the test ends.
  FakeRecording recorder;
  BuildWithFiles(&recorder);
  int changes = 0;
  QObject::connect(&form->Events(), &TFaceEvents::RecordingChanged, [&] { ++changes; });
  Choose("Rec1");
  EXPECT_TRUE(recorder.recording());
  RightClickAt(kBareFace);
  EXPECT_TRUE(form->Rec1->Enabled());
  EXPECT_TRUE(form->Rec1->Checked());
  recorder.setRecording(false);  // ended by itself (a full disk)
  RightClickAt(kBareFace);
  EXPECT_FALSE(form->Rec1->Checked());
  // One change came from the menu entry and one from the recorder itself, so the event has to
  // follow the recorder and not the click.
  EXPECT_EQ(changes, 2);
  form.reset();
  // The recorder still calls whatever listener it holds, so the window must have taken its own
  // back when it was destroyed; otherwise this call would reach a dead object.
  recorder.setRecording(true);  // the window is gone: nobody is told, nothing breaks
}

TEST_F(FaceMenuTest, ARecordingThatEndsByItselfSaysWhyOnceAndOneTheListenerEndsSaysNothing) {
  FakeRecording recorder;
  BuildWithFiles(&recorder);
  Choose("Rec1");
  Choose("Rec1");  // the listener ends it
  // A message may be queued rather than shown directly, so pending events run first; without this
  // the check could pass too early.
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.empty());

  Choose("Rec1");
  recorder.Fail(u"录音已停止：磁盘空间不足");
  // The box need not appear within Fail() itself, so it is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 10000));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("录音已停止：磁盘空间不足"));
  EXPECT_EQ(boxes[0].caption, QStringLiteral("录音"));
  EXPECT_FALSE(player->stopped()) << "the sound plays on";
  form.reset();  // before the recorder it holds
}

TEST_F(FaceMenuTest, SleepChoiceIsCheckedWithItsMinutesLeftAndReplacedOrCancelled) {
  BuildWithFiles();
  Choose("T30");
  RightClickAt(kBareFace);
  EXPECT_TRUE(form->T1->Find("T30")->Checked());
  EXPECT_FALSE(form->T1->Find("T0")->Checked());
  // A moment has already passed since the choice, so slightly less than 30 minutes remain; the
  // caption must still say 30 and not be cut down to 29.
  EXPECT_EQ(form->T1->Find("T30")->Caption(), QStringLiteral("30 分钟（还剩 30 分钟）"));
  Choose("T15");
  RightClickAt(kBareFace);
  EXPECT_FALSE(form->T1->Find("T30")->Checked());
  // The remaining time belongs to the running choice alone, so the replaced entry goes back to its
  // plain caption.
  EXPECT_EQ(form->T1->Find("T30")->Caption(), QStringLiteral("30 分钟"));
  EXPECT_TRUE(form->T1->Find("T15")->Checked());
  EXPECT_EQ(form->SleepTimer().Minutes(), 15);
  Choose("T0");
  RightClickAt(kBareFace);
  // The off entry carries the check when no timer runs, so one entry of the group is marked in
  // this state too.
  EXPECT_TRUE(form->T1->Find("T0")->Checked());
  EXPECT_EQ(form->SleepTimer().Minutes(), 0);
}

TEST_F(FaceMenuTest, NotificationsAreOffUntilChosenAndTheChoiceIsKept) {
  BuildWithFiles();
  RightClickAt(kBareFace);
  EXPECT_FALSE(form->Ntf1->Checked());
  Choose("Ntf1");
  RightClickAt(kBareFace);
  EXPECT_TRUE(form->Ntf1->Checked());
  // The window is still alive here, so the choice must be written when it is made and not on exit.
  QFile file(dir.filePath(QStringLiteral("velnor/settings.json")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("notifications")).toBool());
  BuildWithFiles();
  EXPECT_TRUE(form->Notifications());
  // The entry toggles: the value restored from the file was on, so choosing it turns it off, and
  // the next restart must find that.
  Choose("Ntf1");
  BuildWithFiles();
  EXPECT_FALSE(form->Notifications());
  // The recording folder, once chosen, is kept beside it and leaves it alone.
  EXPECT_TRUE(form->RecordingFolder().isEmpty());
  form->SetRecordingFolder(QStringLiteral("/srv/录音"));
  BuildWithFiles();
  EXPECT_EQ(form->RecordingFolder(), QStringLiteral("/srv/录音"));
  EXPECT_FALSE(form->Notifications());
}

TEST_F(FaceMenuTest, TheRealMenuShowsTheChecksTheSubmenuAndWhyRecordingIsGreyed) {
  BuildWithFiles();
  form->SleepClick(30);
  form->SetNotifications(true);
  // Without the hook a real QMenu opens, which is the only way to check what the toolkit's own
  // actions carry.
  forms::TPopupMenu::SetPopupHook(nullptr);
  // Values are copied out while the menu is open, as its actions need not outlast it. recEnabled
  // and t15Checked start as the opposite of what is expected, so a look that never reached them
  // fails.
  struct Seen {
    QStringList names;
    bool recEnabled = true;
    QString recTip;
    bool notifyChecked = false, sleepIsSubmenu = false, t30Checked = false, t15Checked = true;
    QString t30Text;
  } seen;
  bool looked = false;
  auto look = [&](QMenu* menu) {
    // Set before the assertion below can leave the lambda, so a missing entry is not mistaken for
    // a menu that never opened.
    looked = true;
    for (QAction* a : menu->actions()) seen.names.push_back(a->objectName());
    auto* rec = menu->findChild<QAction*>(QStringLiteral("Rec1"));
    auto* notify = menu->findChild<QAction*>(QStringLiteral("Ntf1"));
    auto* sleep = menu->findChild<QMenu*>(QStringLiteral("T1"));
    // A failure here returns from this lambda only; the timer's handler goes on and closes the
    // menu, so the test cannot hang.
    ASSERT_TRUE(rec && notify && sleep);
    seen.recEnabled = rec->isEnabled();
    seen.recTip = rec->statusTip();
    seen.notifyChecked = notify->isChecked();
    // The search above was for a QMenu named T1, so having found it already proves the submenu.
    seen.sleepIsSubmenu = true;
    for (QAction* a : sleep->actions()) {
      if (a->objectName() == QLatin1String("T30")) {
        seen.t30Checked = a->isChecked();
        seen.t30Text = a->text();
      }
      if (a->objectName() == QLatin1String("T15")) seen.t15Checked = a->isChecked();
    }
  };
  // Looks once the menu is open, then closes it whatever was seen, so that the test goes on.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QMenu* menu = form->FaceMenu1->OpenMenu()) {
      // Stopped before looking, so that no later tick looks a second time.
      watch.stop();
      look(menu);
      menu->close();
    }
  });
  // Has to run before the click: the open menu holds up RightClickAt(), and only a timer firing in
  // the menu's own event loop can inspect and close it. If no menu opens, the click returns and
  // looked stays false.
  watch.start(10);
  RightClickAt(kBareFace);
  ASSERT_TRUE(looked) << "the menu did not open";
  EXPECT_EQ(seen.names, (QStringList{QStringLiteral("H1"), QStringLiteral("C1"), QStringLiteral("Rec1"),
                                     QStringLiteral("T1"), QStringLiteral("Ntf1")}));
  EXPECT_FALSE(seen.recEnabled);
  EXPECT_FALSE(seen.recTip.isEmpty());
  EXPECT_TRUE(seen.notifyChecked);
  EXPECT_TRUE(seen.sleepIsSubmenu);
  EXPECT_TRUE(seen.t30Checked);
  EXPECT_FALSE(seen.t15Checked);
  EXPECT_EQ(seen.t30Text, QStringLiteral("30 分钟（还剩 30 分钟）"));
}

}  // namespace
