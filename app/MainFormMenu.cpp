// Beyond the preset face: its own menu (the titles heard, copying the title, recording, the sleep
// timer, song notifications) and the watch over the stream's title that feeds the history.

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDateTime>
#include <QShortcut>
#include <QTimer>

#include "app/FaceEvents.h"
#include "app/HistoryDialog.h"
#include "app/MainForm.h"
#include "app/Mpris.h"
#include "app/SongNotifier.h"
#include "player/RecordingControl.h"
#include "player/WindowsMediaPlayer.h"

namespace app {
namespace {

constexpr int kSleepChoices[] = {0, 15, 30, 60, 90};

std::string SleepItemName(int minutes) { return "T" + std::to_string(minutes); }

QString SleepCaption(int minutes) {
  return minutes == 0 ? QStringLiteral("关闭") : QStringLiteral("%1 分钟").arg(minutes);
}

// A control that does nothing with the mouse; the right button over it belongs to the face's menu.
bool Passive(const forms::TControl& c) {
  return !c.OnClick && !c.OnDblClick && !c.OnMouseDown && !c.OnMouseUp && !c.OnMouseMove;
}

QDBusConnection NotificationConnection(const QString& address) {
  if (!address.isEmpty())
    return QDBusConnection::connectToBus(address, QStringLiteral("velnor-notifications ") + address);
  if (!SessionBusPresent()) return QDBusConnection(QStringLiteral("velnor-no-bus"));
  return QDBusConnection::sessionBus();
}

}  // namespace

// The right button's release over the face opens the menu; over a station row that row's menu
// opens instead, and the title strip and every control that answers the mouse keep to themselves.
void TForm1::BuildFaceMenu() {
  events_ = new TFaceEvents(this);
  settings_.Load();
  history_.Load();

  FaceMenu1 = std::make_unique<forms::TPopupMenu>(this);
  FaceMenu1->Name = "FaceMenu1";
  H1 = FaceMenu1->AddItem("H1", QStringLiteral("最近播放..."), [this](TObject* s) { H1Click(s); });
  C1 = FaceMenu1->AddItem("C1", QStringLiteral("复制歌名"), [this](TObject* s) { C1Click(s); });
  Rec1 = FaceMenu1->AddItem("Rec1", QStringLiteral("录音"), [this](TObject* s) { Rec1Click(s); });
  T1 = FaceMenu1->AddItem("T1", QStringLiteral("定时关闭"), nullptr);
  for (int minutes : kSleepChoices)
    T1->AddItem(SleepItemName(minutes), SleepCaption(minutes), [this, minutes](TObject*) { SleepClick(minutes); });
  Ntf1 = FaceMenu1->AddItem("Ntf1", QStringLiteral("歌曲变化时通知"), [this](TObject* s) { Ntf1Click(s); });

  for (forms::TControl* c : findChildren<forms::TControl*>(Qt::FindDirectChildrenOnly)) {
    if (c == playerControl_ || !Passive(*c)) continue;
    c->OnMouseUp = [this, c](TObject* s, TMouseButton b, TShiftState, int x, int y) {
      if (x >= 0 && y >= 0 && x < c->Width() && y < c->Height()) FaceMouseUp(s, b, x, y);
    };
  }

  for (const QKeySequence& key : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
    auto* shortcut = new QShortcut(key, this);
    QObject::connect(shortcut, &QShortcut::activated, this,
                     [this] { forms::InvokeHandler([this] { FaceMenuKey(); }); });
  }

  // The timer's steps run from its own clock, outside every handler: each reaches the player as a
  // handler would, so a failure shows the error box and the fade goes on to its end.
  sleep_ =
      new TSleepTimer({[this] {
                         int volume = 0;
                         forms::InvokeHandler([&] { volume = WindowsMediaPlayer1->settings.volume(); });
                         return volume;
                       },
                       [this](int v) { forms::InvokeHandler([&] { WindowsMediaPlayer1->settings.setVolume(v); }); },
                       [this] { forms::InvokeHandler([this] { Image4Click(Image4); }); }},
                      options_.SleepTimings, this);
  QObject::connect(sleep_, &TSleepTimer::Changed, events_, &TFaceEvents::SleepTimerChanged);
  if (options_.Recording) {
    options_.Recording->setOnRecordingChanged([events = events_] { Q_EMIT events->RecordingChanged(); });
    // A recording that ended by itself says why once, after the change has been told everywhere; the
    // sound plays on meanwhile.
    QObject::connect(events_, &TFaceEvents::RecordingChanged, this, [this] {
      player::IRecordingControl* r = options_.Recording;
      if (!r || r->recording() || r->problem().empty()) return;
      const QString why = QString::fromStdU16String(r->problem());
      QTimer::singleShot(0, this,
                         [this, why] { forms::InvokeHandler([&] { ShowNotice(why, QStringLiteral("录音")); }); });
    });
  }

  notifier_ =
      new TSongNotifier(NotificationConnection(options_.NotificationBus), options_.NotificationIntervalMs, this);
  notifier_->SetEnabled(settings_.Values().notifications);

  // The title is looked at right after the face's own refresh, once a second.
  forms::TNotifyEvent faceRefresh = Timer1->OnTimer();
  Timer1->SetOnTimer([this, faceRefresh](TObject* sender) {
    if (faceRefresh) faceRefresh(sender);
    WatchTitle();
  });
}

void TForm1::FaceMouseUp(TObject*, TMouseButton Button, int, int) {
  if (Button != TMouseButton::mbRight) return;
  UpdateFaceMenu();
  const QPoint at = QCursor::pos();
  FaceMenu1->Popup(at.x(), at.y());
}

void TForm1::FaceMenuKey() {
  // The shortcut is seen before the focused control: on a station row these keys mean its own menu.
  for (int row = 0; row < static_cast<int>(player::kStationCount); ++row) {
    if (ActiveControl() == StationLabel(row)) {
      ShowStationMenu(row);
      return;
    }
  }
  UpdateFaceMenu();
  const QPoint at = mapToGlobal(QPoint(Image1->Width() / 2, Image1->Height() / 2));
  FaceMenu1->Popup(at.x(), at.y());
}

void TForm1::UpdateFaceMenu() {
  C1->SetEnabled(!lastTitle_.isEmpty());
  Rec1->SetEnabled(options_.Recording != nullptr);
  Rec1->SetChecked(options_.Recording && options_.Recording->recording());
  Rec1->SetHint(options_.Recording ? QString() : QStringLiteral("这一版本不能录音"));
  const int chosen = sleep_->Minutes();
  for (int minutes : kSleepChoices) {
    forms::TMenuItem* item = T1->Find(SleepItemName(minutes));
    item->SetChecked(minutes == chosen);
    QString caption = SleepCaption(minutes);
    if (minutes != 0 && minutes == chosen)
      caption += sleep_->Fading() ? QStringLiteral("（正在关闭）")
                                  : QStringLiteral("（还剩 %1 分钟）").arg(sleep_->MinutesLeft());
    item->SetCaption(caption);
  }
  Ntf1->SetChecked(settings_.Values().notifications);
}

void TForm1::H1Click(TObject*) {
  // One list at a time: choosing the entry again shows the titles as they are now.
  delete findChild<QDialog*>(QStringLiteral("HistoryDialog"), Qt::FindDirectChildrenOnly);
  auto* dialog = new THistoryDialog(this, history_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

// The stream's own title is already "artist - title" as the station sends it.
void TForm1::C1Click(TObject*) {
  if (!lastTitle_.isEmpty()) QApplication::clipboard()->setText(lastTitle_);
}

void TForm1::Rec1Click(TObject*) {
  if (options_.Recording) options_.Recording->setRecording(!options_.Recording->recording());
}

void TForm1::SleepClick(int minutes) { sleep_->Start(minutes); }

void TForm1::Ntf1Click(TObject*) { SetNotifications(!settings_.Values().notifications); }

void TForm1::SetNotifications(bool on) {
  TSettingsValues values = settings_.Values();
  values.notifications = on;
  settings_.Set(values);
  notifier_->SetEnabled(on);
}

void TForm1::SetRecordingFolder(const QString& folder) {
  TSettingsValues values = settings_.Values();
  values.recordingFolder = folder;
  settings_.Set(values);
}

// A title counts once per station: the same title read again (each second, or after a reconnect)
// is not a new one.
void TForm1::WatchTitle() {
  QString title;
  try {
    title = QString::fromStdU16String(WindowsMediaPlayer1->nowPlaying());
  } catch (const player::EPlayerError&) {
    return;
  }
  if (title.isEmpty() || (title == lastTitle_ && onAir_ == lastStation_)) return;
  lastTitle_ = title;
  lastStation_ = onAir_;
  history_.Add({QDateTime::currentSecsSinceEpoch(), onAir_, title});
  notifier_->TitleChanged(onAir_, title);
}

}  // namespace app
