/*
 * Turns the preset book into playlist text, and a playlist's bytes back into station edits.
 * Neither direction opens a file or changes the book: callers do the reading, saving and applying.
 * A failed read leaves stations empty and says why in problem.
 */
#include "app/StationList.h"

#include <QUrl>

#include "directory/DirectoryReply.h"
#include "engine/Playlist.h"

namespace app {

QByteArray WriteStationList(const player::TStationBook& book, const QString& path) {
  const int n = static_cast<int>(player::kStationCount);
  QByteArray out;
  if (path.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive)) {
    out = "[playlist]\n";
    for (int i = 0; i < n; ++i) {
      // PLS keys count from 1, so row 0 becomes File1, Title1 and Length1.
      const QByteArray k = QByteArray::number(i + 1);
      out += "File" + k + "=" + QString::fromStdU16String(book.URL(i)).toUtf8() + "\n";
      out += "Title" + k + "=" + book.DisplayName(i).toUtf8() + "\n";
      out += "Length" + k + "=-1\n";
    }
    out += "NumberOfEntries=" + QByteArray::number(n) + "\nVersion=2\n";
    return out;
  }
  out = "#EXTM3U\n";
  for (int i = 0; i < n; ++i) {
    out += "#EXTINF:-1," + book.DisplayName(i).toUtf8() + "\n";
    out += QString::fromStdU16String(book.URL(i)).toUtf8() + "\n";
  }
  return out;
}

TStationListRead ReadStationList(const QByteArray& body) {
  TStationListRead read;
  // Checked before parsing, so an oversized body costs no parse; exactly 65536 bytes still passes.
  if (body.size() > kMaxStationListBytes) {
    read.problem = QStringLiteral("文件太大，不像是电台列表。");
    return read;
  }
  // No base address: a list file's relative entries name files, which are not stations.
  const player::TPlaylist list = player::ParsePlaylist(std::string_view(body.constData(), body.size()), "", "");
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const QString url = QString::fromStdString(list.entries[i]);
    // Comes before the limit check, so unplayable entries never count as skipped.
    if (!player::StreamAddressProblem(url).isEmpty()) continue;
    // Keeps looping when full just to count: twelve playable entries give ten stations and skipped
    // 2.
    if (read.stations.size() == player::kStationCount) {
      ++read.skipped;
      continue;
    }
    QString name = directory::PlainText(QString::fromStdString(list.titles[i]), player::kMaxStationNameLength);
    if (name.isEmpty()) name = directory::PlainText(QUrl(url).host(), player::kMaxStationNameLength);
    // Last resort, numbered by place among accepted stations: after three, "电台 4".
    if (!player::StationNameProblem(name).isEmpty()) name = QStringLiteral("电台 %1").arg(read.stations.size() + 1);
    read.stations.push_back({name, url});
  }
  if (read.stations.empty()) read.problem = QStringLiteral("文件中没有可以播放的电台地址（支持 M3U、PLS、XSPF）。");
  return read;
}

}  // namespace app
