// Beyond the preset list: the listener's own stations (a row's menu and its edit dialog) and
// streams asked for from outside the window (command line, a second start, the media controls).

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

#include "app/Addresses.h"
#include "app/DirectoryDialog.h"
#include "app/MainForm.h"
#include "app/StationDialog.h"
#include "app/StationList.h"
#include "player/WindowsMediaPlayer.h"
#include "stations/Stations.h"
#include "tray/TrayIcon.h"

namespace app {

// The rows' labels react to the left button only (highlight, tune); the right button's release
// over a row opens the row's menu and changes nothing else, so the highlight and the station on air
// stay as they were. A start stream is named on the face and in the tray from the outset.
void TForm1::BuildStationMenu() {
  // The entries' handlers are not told a row: they read menuRow_, which StationRowMouseUp sets
  // before the menu pops up.
  StationMenu1 = std::make_unique<forms::TPopupMenu>(this);
  StationMenu1->Name = "StationMenu1";
  E1 = StationMenu1->AddItem("E1", QStringLiteral("编辑电台..."), [this](TObject* s) { E1Click(s); });
  R1 = StationMenu1->AddItem("R1", QStringLiteral("恢复默认电台"), [this](TObject* s) { R1Click(s); });
  D1 = StationMenu1->AddItem("D1", QStringLiteral("从电台目录选择..."), [this](TObject* s) { D1Click(s); });
  X1 = StationMenu1->AddItem("X1", QStringLiteral("导出电台列表..."), [this](TObject* s) { X1Click(s); });
  I1 = StationMenu1->AddItem("I1", QStringLiteral("导入电台列表..."), [this](TObject* s) { I1Click(s); });
  for (int row = 0; row < static_cast<int>(player::kStationCount); ++row) {
    TLabel* label = StationLabel(row);
    if (stations_.Edit(row)) label->SetCaption(stations_.ListCaption(row));
    label->OnMouseUp = [this, row](TObject*, TMouseButton b, TShiftState, int x, int y) {
      StationRowMouseUp(row, b, x, y);
    };
  }
  if (options_.StartStream) {
    WindowsMediaPlayer1->setInitialURL(options_.StartStream->url);
    ShowOnAir(options_.StartStream->name);
    TrayIcon1->SetHint(player::TrayHint(options_.StartStream->name.toStdString()));
  }
}

// Qt sends the release to the widget that took the press, even when the pointer has left it, so X
// and Y can lie outside the label. A label 100 wide accepts X from 0 to 99; a press dragged off
// the row opens nothing.
void TForm1::StationRowMouseUp(int row, TMouseButton Button, int X, int Y) {
  TLabel* label = StationLabel(row);
  if (Button != TMouseButton::mbRight || X < 0 || Y < 0 || X >= label->Width() || Y >= label->Height()) return;
  menuRow_ = row;
  const QPoint at = QCursor::pos();
  StationMenu1->Popup(at.x(), at.y());
}

void TForm1::E1Click(TObject*) {
  const int row = menuRow_;
  if (row < 0) return;
  const player::TStationEdit current = stations_.Edit(row).value_or(
      player::TStationEdit{stations_.DisplayName(row), QString::fromStdU16String(stations_.URL(row))});
  std::optional<player::TStationEdit> edit = EditStation(this, row, current);
  // The directory's id stays with the station's address: a new address is the listener's own.
  if (edit && edit->url == current.url) edit->stationId = current.stationId;
  // The id is put back before this comparison, so an answer with name and address untouched equals
  // current and saves nothing.
  if (!edit || *edit == current) return;
  // The label is refreshed from stations_ whatever SetEdit reports, and the notice comes last, so
  // the row already shows what the book holds.
  const QString problem = stations_.SetEdit(row, *edit);
  StationLabel(row)->SetCaption(stations_.ListCaption(row));
  if (!problem.isEmpty()) ShowNotice(problem, QString::fromUtf8(kStationsCaption));
}

// Works as E1Click does, without a dialog. The player is not called here, so this handler does not
// retune a row that is on air.
void TForm1::R1Click(TObject*) {
  const int row = menuRow_;
  if (row < 0) return;
  const QString problem = stations_.Restore(row);
  StationLabel(row)->SetCaption(stations_.ListCaption(row));
  if (!problem.isEmpty()) ShowNotice(problem, QString::fromUtf8(kStationsCaption));
}

void TForm1::D1Click(TObject*) {
  const int row = menuRow_;
  if (row < 0) return;
  // What plays now comes back when the listener only listened and then cancelled.
  const std::u16string priorURL = WindowsMediaPlayer1->URL();
  const QString priorOnAir = onAir_;
  const bool wasStopped = WindowsMediaPlayer1->stopped();
  const int priorRow = tunedRow_;
  const bool priorHealAsked = healAsked_;
  TDirectoryDialog dialog(this, row, stations_.DisplayName(row), Directory(),
                          [this](const directory::TDirectoryStation& s) { PlayStream(s.name, s.url, s.id); });
  if (dialog.exec() != QDialog::Accepted) {
    // With no preview the player was never touched, and restarting the stream would only interrupt
    // it.
    if (!dialog.Previewed()) return;
    tunedRow_ = priorRow;
    healAsked_ = priorHealAsked;
    ShowOnAir(priorOnAir);
    WindowsMediaPlayer1->controls.stop();
    WindowsMediaPlayer1->setURL(priorURL);
    // The end state is set outright: a player that was stopped before the dialog ends stopped, any
    // other plays the earlier address again.
    if (wasStopped)
      WindowsMediaPlayer1->controls.stop();
    else
      WindowsMediaPlayer1->controls.play();
    TrayIcon1->SetHint(player::TrayHint(priorOnAir.toStdString()));
    return;
  }
  const directory::TDirectoryStation chosen = dialog.Chosen();
  const player::TStationEdit edit{chosen.name, chosen.url, chosen.id};
  if (!player::StationNameProblem(edit.name).isEmpty() || !player::StreamAddressProblem(edit.url).isEmpty()) return;
  // The row takes the new station before it is tuned; a problem from SetEdit does not hold up the
  // tuning, it only adds the notice afterwards.
  const QString problem = stations_.SetEdit(row, edit);
  StationLabel(row)->SetCaption(stations_.ListCaption(row));
  TuneStation(row);
  if (!problem.isEmpty()) ShowNotice(problem, QString::fromUtf8(kStationsCaption));
}

// Made on first use and kept in directory_, which owns it; the dialog, the lookup and PlayStream
// share this one client.
directory::TDirectoryClient& TForm1::Directory() {
  if (!directory_) {
    directory::TDirectoryConfig config;
    if (options_.Directory) {
      config = *options_.Directory;
    } else {
      const QString host = QString::fromUtf8(kDirectoryHost);
      // With "host:8080" the host is "host" and the port 8080. Without a colon indexOf gives -1,
      // left(-1) returns the whole text, and the port keeps the config's own default.
      const qsizetype colon = host.indexOf(QLatin1Char(':'));
      config.discoveryHost = host.left(colon);
      if (colon >= 0) config.port = static_cast<quint16>(host.mid(colon + 1).toUInt());
    }
    directory_ = std::make_unique<directory::TDirectoryClient>(config);
  }
  return *directory_;
}

// Replaces the dead address of a directory station with the one the directory now gives for the
// same id, then tunes to it. It acts only while a row is tuned, its saved edit has an id and the
// player still holds that edit's address; streams from PlayStream and OpenStream leave tunedRow_
// at -1 and are passed over.
void TForm1::HealTunedStation() {
  if (tunedRow_ < 0 || healAsked_) return;
  const int row = tunedRow_;
  const std::optional<player::TStationEdit> saved = stations_.Edit(row);
  if (!saved || saved->stationId.isEmpty() || WindowsMediaPlayer1->URL() != saved->url.toStdU16String()) return;
  const std::u16string status = WindowsMediaPlayer1->status();
  // Compared with the player's exact status texts for an unreachable server and a stream not
  // found: new wording there must be followed here.
  if (status != u"无法连接服务器" && status != u"找不到该电台流") return;
  // Set before the request goes out, so that further calls while the answer is pending do not ask
  // again.
  healAsked_ = true;
  Directory().Lookup(saved->stationId, [this, row, saved](const directory::TDirectoryResult& result) {
    // The listener may have tuned elsewhere or changed the row while the directory answered.
    if (!result.ok || result.stations.size() != 1 || tunedRow_ != row || stations_.Edit(row) != saved) return;
    const QString url = result.stations.front().url;
    if (url == saved->url || !player::StreamAddressProblem(url).isEmpty()) return;
    const QString problem = stations_.SetEdit(row, {saved->name, url, saved->stationId});
    TuneStation(row);
    healAsked_ = true;  // the new address gets no second lookup in this tuning
    if (!problem.isEmpty()) ShowNotice(problem, QString::fromUtf8(kStationsCaption));
  });
}

// Plays a stream that belongs to no preset row, hence tunedRow_ at -1. Only a stream that came
// with a directory id is passed on to Click.
void TForm1::PlayStream(const QString& name, const QString& url, const QString& stationId) {
  tunedRow_ = -1;
  ShowOnAir(name);
  WindowsMediaPlayer1->controls.stop();
  WindowsMediaPlayer1->setURL(url.toStdU16String());
  WindowsMediaPlayer1->controls.play();
  TrayIcon1->SetHint(player::TrayHint(name.toStdString()));
  if (!stationId.isEmpty()) Directory().Click(stationId);
}

// The option, when set, stands in for both dialogs. An empty answer means nothing was chosen, and
// both callers then return without a notice.
QString TForm1::ChooseStationListFile(bool forSaving) {
  if (options_.ChooseStationListFile) return options_.ChooseStationListFile(forSaving);
  if (forSaving)
    return QFileDialog::getSaveFileName(this, QStringLiteral("导出电台列表"),
                                        QDir::homePath() + QStringLiteral("/velnor-stations.m3u"),
                                        QStringLiteral("M3U 播放列表 (*.m3u);;PLS 播放列表 (*.pls)"));
  return QFileDialog::getOpenFileName(this, QStringLiteral("导入电台列表"), QDir::homePath(),
                                      QStringLiteral("电台列表 (*.m3u *.m3u8 *.pls *.xspf);;所有文件 (*)"));
}

void TForm1::X1Click(TObject*) {
  const QString path = ChooseStationListFile(true);
  if (path.isEmpty()) return;
  const QByteArray out = WriteStationList(stations_, path);
  // QSaveFile replaces the target only in commit, so a failed export leaves an earlier file as it
  // was. A short write counts as a failure too, and commit is then not reached.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(out) != out.size() || !file.commit())
    ShowNotice(QStringLiteral("无法写入“%1”（%2）。").arg(path, file.errorString()),
               QString::fromUtf8(kStationsCaption));
}

void TForm1::I1Click(TObject*) {
  const QString path = ChooseStationListFile(false);
  if (path.isEmpty()) return;
  QFile file(path);
  // A file that cannot be opened and one that cannot be used both report through read.problem. At
  // most one byte above kMaxStationListBytes is read: enough to tell an oversized file from one
  // exactly at the limit without loading it whole.
  TStationListRead read;
  if (!file.open(QIODevice::ReadOnly))
    read.problem = QStringLiteral("无法读取（%1）。").arg(file.errorString());
  else
    read = ReadStationList(file.read(kMaxStationListBytes + 1));
  if (!read.problem.isEmpty()) {
    ShowNotice(QStringLiteral("“%1”：%2").arg(path, read.problem), QString::fromUtf8(kStationsCaption));
    return;
  }
  // What would be replaced is shown before anything is.
  QString text = QStringLiteral("将用“%1”中的电台替换以下预设电台：\n").arg(QFileInfo(path).fileName());
  // The list's order decides the rows: a list of three replaces rows 0 to 2, shown as 1 to 3, and
  // leaves the rest. Both names go into one arg call, so a "%3" inside the first is not taken for
  // a placeholder.
  for (std::size_t i = 0; i < read.stations.size(); ++i)
    text += QStringLiteral("\n%1. %2 → %3")
                .arg(i + 1)
                .arg(stations_.DisplayName(static_cast<int>(i)), read.stations[i].name);
  if (read.skipped > 0) text += QStringLiteral("\n\n另有%1个电台超出十个，不会导入。").arg(read.skipped);
  QMessageBox box(QMessageBox::Question, QStringLiteral("导入电台列表"), text, QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("ImportConfirm"));
  // The names come from the file; as plain text, any markup in them is shown instead of rendered.
  box.setTextFormat(Qt::PlainText);
  QPushButton* replace = box.addButton(QStringLiteral("替换(&R)"), QMessageBox::AcceptRole);
  box.setDefaultButton(box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole));
  box.exec();
  if (box.clickedButton() != replace) return;
  // Every row is tried even after one has failed, and only the first problem is shown: if rows 0
  // and 2 fail, the notice is row 0's.
  QString problem;
  for (std::size_t i = 0; i < read.stations.size(); ++i) {
    const int row = static_cast<int>(i);
    const QString p = stations_.SetEdit(row, read.stations[i]);
    if (problem.isEmpty()) problem = p;
    StationLabel(row)->SetCaption(stations_.ListCaption(row));
  }
  if (!problem.isEmpty()) ShowNotice(problem, QString::fromUtf8(kStationsCaption));
}

void TForm1::OpenStream(const TOpenTarget& target) {
  tunedRow_ = -1;
  ShowOnAir(target.name);
  WindowsMediaPlayer1->controls.stop();
  WindowsMediaPlayer1->setURL(target.url);
  WindowsMediaPlayer1->controls.play();
  TrayIcon1->SetHint(player::TrayHint(target.name.toStdString()));
}

// The request is resolved before anything is touched, so one that cannot be opened leaves the
// current stream as it is.
void TForm1::OpenRequest(const QString& request) {
  const TOpenResult result = ResolveOpenRequest(request);
  if (!result.target) {
    ShowNotice(result.error, QString::fromUtf8(kOpenFailedCaption));
    return;
  }
  OpenStream(*result.target);
}

void TForm1::ShowNotice(const QString& text, const QString& caption) {
  forms::Application->MessageBox(text, caption, forms::MB_OK | forms::MB_ICONINFORMATION);
}

}  // namespace app
