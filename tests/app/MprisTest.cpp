// The desktop's media controls against the real window, a recording player engine and the
// recording platform: what they report, and that their commands land on the face's own handlers.
#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "app/MainForm.h"
#include "app/Mpris.h"
#include "app/Velnor.h"
#include "shell/FakeShell.h"
#include "tests/app/MainWindowFixture.h"
#include "tray/TrayIcon.h"

using namespace app;
using apptest::RecordingBackend;
using apptest::ScriptedStatusPlayer;
using WS = shell::FakeShell::WindowState;

namespace {

class MprisTest : public apptest::MainWindowFixture {
 protected:
  void SetUp() override {
    scriptStatus = true;
    MainWindowFixture::SetUp();
    Build();
    controls = new TMediaControls(*form);  // the window's child
    spy = std::make_unique<QSignalSpy>(controls, &TMediaControls::PropertiesChanged);
    // The first use of the player starts the default station; tests start from silence.
    player->controls.stop();
    log.clear();
  }
  void TearDown() override {
    spy.reset();
    MainWindowFixture::TearDown();
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
  }
  // Commands run from the event loop, after the caller was answered.
  static void Drain() { QTest::qWait(5); }
  // The face's once-a-second refresh.
  void Tick() { form->Timer1->OnTimer()(form->Timer1.get()); }
  // The last PropertiesChanged of the player interface, merged with nothing else.
  QVariantMap LastChange() {
    if (spy->isEmpty()) return {};
    const QList<QVariant> args = spy->takeLast();
    EXPECT_EQ(args.at(0).toString(), QString::fromLatin1(kMprisPlayerInterface));
    return args.at(1).toMap();
  }
  bool Logged(const std::string& prefix) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }

  TMediaControls* controls = nullptr;
  std::unique_ptr<QSignalSpy> spy;
};

TEST_F(MprisTest, PlaybackStatusFollowsTheFacesRefreshAndIsAnnouncedOnlyOnChange) {
  EXPECT_EQ(controls->PlaybackStatus(), QStringLiteral("Stopped"));
  // The player's stopped state decides, as for the face's indicators; the text plays no part.
  const struct {
    std::u16string status;
    bool stopped;
    const char* expected;
  } cases[] = {{u"正在播放", false, "Playing"}, {u"已停止", true, "Stopped"},       {u"正在连接...", false, "Playing"},
               {u"已停止 ", false, "Playing"},  {u"缓冲中: 40%", false, "Playing"}, {u"已停止", true, "Stopped"}};
  for (const auto& c : cases) {
    const QString before = controls->PlaybackStatus();
    player->Script(c.status, c.stopped);
    spy->clear();
    Tick();
    EXPECT_EQ(controls->PlaybackStatus(), QString::fromLatin1(c.expected))
        << QString::fromStdU16String(c.status).toStdString();
    if (before != controls->PlaybackStatus()) {
      EXPECT_EQ(LastChange().value(QStringLiteral("PlaybackStatus")).toString(), QString::fromLatin1(c.expected));
    } else {
      EXPECT_TRUE(spy->isEmpty()) << "nothing changed, nothing announced";
    }
  }
  // The face's own refresh still runs under the chained handler.
  EXPECT_FALSE(form->Image8->Visible());
  EXPECT_TRUE(form->Image9->Visible());
}

TEST_F(MprisTest, PlayStopAndPlayPauseGoThroughTheFacesButtons) {
  // The buttons' handlers put the player's status on the status label at once: that shows they ran.
  player->Script(u"正在连接...", false);
  controls->Play();
  EXPECT_FALSE(Logged("load")) << "the command waits for the event loop";
  Drain();
  EXPECT_TRUE(Logged("load"));
  EXPECT_EQ(form->Label1->Caption(), QStringLiteral("正在连接..."));
  EXPECT_EQ(controls->PlaybackStatus(), QStringLiteral("Playing"));

  log.clear();
  player->Script(u"已停止", true);
  controls->Stop();
  Drain();
  EXPECT_TRUE(Logged("stop"));
  EXPECT_EQ(form->Label1->Caption(), QStringLiteral("已停止"));
  EXPECT_EQ(controls->PlaybackStatus(), QStringLiteral("Stopped"));

  // PlayPause: a radio has no pause, so it stops whatever is on air and plays otherwise.
  const struct {
    std::u16string status;
    bool stopped;
    const char* expectLogged;
    const char* expectNot;
  } cases[] = {{u"正在播放", false, "stop", "load"},
               {u"正在重新连接...", false, "stop", "load"},
               {u"已停止", true, "load", "stop"}};
  for (const auto& c : cases) {
    player->Script(c.status, c.stopped);
    log.clear();
    controls->PlayPause();
    Drain();
    EXPECT_TRUE(Logged(c.expectLogged)) << QString::fromStdU16String(c.status).toStdString();
    EXPECT_FALSE(Logged(c.expectNot)) << QString::fromStdU16String(c.status).toStdString();
  }
}

TEST_F(MprisTest, VolumeMovesTheKnobAsADragWould) {
  const struct {
    double wish;
    int volume;  // on the label and at the player
    int knobLeft;
  } cases[] = {{0.25, 25, 175}, {0.75, 75, 209}, {1.0, 100, 226},
               {0.0, 0, 158},   {0.3, 29, 178},  // between two knob positions: the nearer one decides
               {1.7, 100, 226}, {-0.5, 0, 158}};
  for (const auto& c : cases) {
    const int fillBefore = form->Image11->Width();
    const int knobBefore = form->Image12->Left();
    log.clear();
    spy->clear();
    controls->SetVolume(c.wish);
    Drain();
    EXPECT_EQ(form->Image12->Left(), c.knobLeft) << c.wish;
    EXPECT_EQ(form->Label2->Caption(), QStringLiteral("音量:%1%").arg(c.volume)) << c.wish;
    EXPECT_EQ(form->Image11->Width(), fillBefore + c.knobLeft - knobBefore) << "the fill follows the knob";
    EXPECT_TRUE(Logged("volume " + std::to_string(c.volume))) << c.wish;
    EXPECT_DOUBLE_EQ(controls->Volume(), c.volume / 100.0);
    if (knobBefore != c.knobLeft) {
      EXPECT_DOUBLE_EQ(LastChange().value(QStringLiteral("Volume")).toDouble(), c.volume / 100.0);
    }
  }
  EXPECT_FALSE(form->Dragging) << "the drag that moved the knob is over";

  // Nothing to do for a value that is no number, nor while the user holds the knob.
  const int knob = form->Image12->Left();
  controls->SetVolume(std::nan(""));
  form->Dragging = true;
  controls->SetVolume(0.5);
  Drain();
  EXPECT_EQ(form->Image12->Left(), knob);
  form->Dragging = false;
}

// Wherever the knob stands, a volume from outside leaves the knob, the fill, the label and the player
// exactly where a drag of the knob to the same place leaves them.
TEST_F(MprisTest, VolumeFromOutsideEndsLikeADragToTheSamePlace) {
  struct Face {
    int knob, fill;
    QString label;
    std::string lastCommand;
    bool operator==(const Face&) const = default;
  };
  auto face = [&] {
    return Face{form->Image12->Left(), form->Image11->Width(), form->Label2->Caption(), log.empty() ? "" : log.back()};
  };
  auto drag = [&](int to) {
    const int from = form->Image12->Left();
    form->Image12MouseDown(form->Image12, forms::TMouseButton::mbLeft, forms::ssLeft, 10, 5);
    form->Image12MouseMove(form->Image12, forms::ssLeft, 10 + to - from, 5);
    form->Image12MouseUp(form->Image12, forms::TMouseButton::mbLeft, 0, 10 + to - from, 5);
  };
  const struct {
    const char* name;
    int start;   // where the knob stands first
    int volume;  // asked from outside
    int target;  // the knob position nearest that volume
  } cases[] = {{"Up", 170, 80, 212},
               {"Down", 220, 10, 165},
               {"AlreadyThere", 192, 50, 192},
               {"Top", 160, 100, 226},
               {"Bottom", 200, 0, 158}};
  for (const auto& c : cases) {
    drag(c.start);
    ASSERT_EQ(form->Image12->Left(), c.start) << c.name;
    log.clear();
    drag(c.target);
    const Face byDrag = face();
    drag(c.start);
    log.clear();
    controls->SetVolume(c.volume / 100.0);
    Drain();
    const Face fromOutside = face();
    EXPECT_TRUE(fromOutside == byDrag) << c.name << ": knob " << fromOutside.knob << " vs " << byDrag.knob << ", fill "
                                       << fromOutside.fill << " vs " << byDrag.fill << ", " << fromOutside.lastCommand
                                       << " vs " << byDrag.lastCommand;
    EXPECT_EQ(form->Image12->Left(), c.target) << c.name;
    EXPECT_FALSE(form->Dragging) << c.name;
  }
}

TEST_F(MprisTest, TitleIsTheStreamsOwnElseTheStationArtistIsTheStation) {
  auto title = [&] { return controls->Metadata().value(QStringLiteral("xesam:title")).toString(); };
  auto artist = [&] { return controls->Metadata().value(QStringLiteral("xesam:artist")).toStringList(); };
  auto track = [&] {
    return controls->Metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
  };
  EXPECT_EQ(title(), QStringLiteral("Velnor Quelfa！"));
  EXPECT_EQ(artist(), QStringList{QStringLiteral("Velnor Quelfa！")});
  EXPECT_EQ(track(), QStringLiteral("/net/velnor/Velnor/Station10"));

  // A title the engine has, but no stream loaded yet: the player reports none.
  backend->NowPlaying = "Artist – Song 歌";
  Tick();
  EXPECT_EQ(title(), QStringLiteral("Velnor Quelfa！"));
  player->controls.play();
  backend->Events()->onFileLoaded(backend->Entry());
  spy->clear();
  Tick();
  EXPECT_EQ(title(), QStringLiteral("Artist – Song 歌"));
  EXPECT_EQ(artist(), QStringList{QStringLiteral("Velnor Quelfa！")});
  EXPECT_EQ(LastChange().value(QStringLiteral("Metadata")).toMap().value(QStringLiteral("xesam:title")).toString(),
            QStringLiteral("Artist – Song 歌"));

  // Tuning another station: a new track, its name until that stream sends a title of its own.
  backend->NowPlaying.clear();
  form->Label4DblClick(form->Label4);
  Tick();
  EXPECT_EQ(title(), QStringLiteral("天津音乐电台"));
  EXPECT_EQ(artist(), QStringList{QStringLiteral("天津音乐电台")});
  EXPECT_EQ(track(), QStringLiteral("/net/velnor/Velnor/Station2"));

  // The name comes from the window's record of the station on air, not from the label's caption.
  form->Label6->SetCaption(QStringLiteral("别的文字"));
  Tick();
  EXPECT_EQ(artist(), QStringList{QStringLiteral("天津音乐电台")});
  EXPECT_EQ(form->OnAir(), QStringLiteral("天津音乐电台"));
}

// Stations send "Artist - Title" in one text; the desktop shows artist and title each in its place.
TEST_F(MprisTest, ATitleWithAnArtistIsSplitAtItsFirstSpacedHyphen) {
  player->controls.play();
  backend->Events()->onFileLoaded(backend->Entry());
  const QString station = QStringLiteral("Velnor Quelfa！");
  const struct {
    const char* name;
    const char* nowPlaying;
    QString title;
    QStringList artist;
  } cases[] = {
      {"artist and title", "Motörhead - Ace of Spades", QStringLiteral("Ace of Spades"), {QStringLiteral("Motörhead")}},
      {"Chinese", "周杰伦 - 晴天", QStringLiteral("晴天"), {QStringLiteral("周杰伦")}},
      {"split at the first only", "A - B - Remix", QStringLiteral("B - Remix"), {QStringLiteral("A")}},
      {"no spaced hyphen: the station is the artist", "Für Elise", QStringLiteral("Für Elise"), {station}},
      {"a hyphen inside a word is no split", "Jay-Z", QStringLiteral("Jay-Z"), {station}},
      {"an en dash is no split", "Artist – Song", QStringLiteral("Artist – Song"), {station}},
      {"nothing before the hyphen", " - Song", QStringLiteral(" - Song"), {station}},
      {"nothing after the hyphen", "Artist - ", QStringLiteral("Artist - "), {station}},
  };
  for (const auto& c : cases) {
    backend->NowPlaying = c.nowPlaying;
    spy->clear();
    Tick();
    const QVariantMap m = controls->Metadata();
    EXPECT_EQ(m.value(QStringLiteral("xesam:title")).toString(), c.title) << c.name;
    EXPECT_EQ(m.value(QStringLiteral("xesam:artist")).toStringList(), c.artist) << c.name;
    // Every change is announced with the rest of the metadata.
    EXPECT_EQ(LastChange().value(QStringLiteral("Metadata")).toMap().value(QStringLiteral("xesam:title")).toString(),
              c.title)
        << c.name;
  }
}

TEST_F(MprisTest, PositionIsThePlayersInMicroseconds) {
  backend->SetPosition(205.0);
  EXPECT_EQ(controls->Position(), 0) << "nothing loaded";
  player->controls.play();
  backend->Events()->onFileLoaded(backend->Entry());
  const struct {
    std::optional<double> seconds;
    qlonglong micros;
  } cases[] = {{0.0, 0},         {205.0, 205'000'000}, {3723.0, 3'723'000'000},
               {1.5, 1'500'000}, {std::nullopt, 0},    {std::nan(""), 0},
               {-2.0, 0}};
  for (const auto& c : cases) {
    backend->SetPosition(c.seconds);
    EXPECT_EQ(controls->Position(), c.micros) << c.seconds.value_or(-1);
  }
  // The face's clock is for the listener; what it shows does not feed back.
  backend->SetPosition(61.25);
  form->Label7->SetCaption(QStringLiteral("03:25"));
  EXPECT_EQ(controls->Position(), 61'250'000);
}

TEST_F(MprisTest, RaiseBringsTheWindowBackFromTheTray) {
  form->Image3Click(form->Image3);
  ASSERT_EQ(shell.State(), WS::InTray);
  controls->Raise();
  Drain();
  EXPECT_EQ(shell.State(), WS::Shown);
  EXPECT_EQ(shell.Foreground(), app.Handle());
}

TEST_F(MprisTest, CommandErrorsShowTheErrorBoxAndTheProgramGoesOn) {
  backend->FailLoads = true;
  player->Script(u"已停止", true);
  controls->Play();
  Drain();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("无法打开该电台."));
  boxes.clear();
}

TEST_F(MprisTest, OpenUriTunesAfterTheAnswerAndAnnouncesTheNewName) {
  controls->OpenUri(QStringLiteral("http://radio.example:8000/live"));
  EXPECT_FALSE(Logged("load http://radio.example")) << "not before the caller has its answer";
  Drain();
  EXPECT_TRUE(Logged("load http://radio.example:8000/live"));
  EXPECT_EQ(form->Label6->Caption(), QStringLiteral("radio.example"));
  const QVariantMap metadata = LastChange().value(QStringLiteral("Metadata")).toMap();
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(),
            QStringList{QStringLiteral("radio.example")});
  EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
            QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
}

TEST_F(MprisTest, AnEditedPresetKeepsItsTrackIdUnderItsNewName) {
  form->Stations().SetEdit(2, {QStringLiteral("我的台"), QStringLiteral("http://radio.example/3")});
  form->Label8DblClick(form->Label8);
  Drain();
  controls->Refresh();
  const QVariantMap m = controls->Metadata();
  EXPECT_EQ(m.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("我的台"));
  EXPECT_EQ(m.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
            QStringLiteral("/net/velnor/Velnor/Station3"));
}

TEST(MprisProgram, QuitEndsTheProgramWithExitCodeZero) {
  shell::FakeShell fake;
  TVelnorOptions o;
  o.Form.Shell = &fake;
  o.Form.ProbeURL = "http://127.0.0.1:1/";
  o.Form.MakePlayer = [] {
    static std::vector<std::string> log;
    return std::make_unique<player::TWindowsMediaPlayer>(std::make_unique<RecordingBackend>(log));
  };
  o.MessageBoxHook = [](const QString&, const QString&, unsigned) { return forms::IDOK; };
  bool wasShown = false;
  o.OnFormCreated = [&](TForm1& f) {
    auto* controls = new TMediaControls(f);
    QTimer::singleShot(200, &f, [&f, &wasShown, controls] {
      wasShown = f.isVisible();
      controls->Quit();
    });
  };
  EXPECT_EQ(RunVelnor(0, nullptr, o), 0);
  EXPECT_TRUE(wasShown);
  EXPECT_EQ(fake.IconCount(), 0u) << "ended like the tray menu's exit entry: the icon left with the program";
}

}  // namespace
