/*
 * Keeps a bounded list of titles in memory and mirrors it to one JSON array, an object per title,
 * oldest first. Load replaces the list from the file; Add appends to it, then rewrites the whole
 * file through WriteFileAtomically. Both trim from the front, so the newest entries survive a
 * smaller limit.
 */
#include "app/History.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/AtomicFile.h"

namespace app {

THistory::THistory(QString path, int limit) : path_(std::move(path)), limit_(limit) {}

QString THistory::Load() {
  entries_.clear();
  if (path_.isEmpty()) return {};
  RemoveLeftoverWrites(path_);
  QFile file(path_);
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("无法读取播放记录 %1。").arg(path_);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) {
    // Set aside rather than overwritten at the next title: whatever can be read of it is kept.
    file.close();
    // QFile::rename refuses to overwrite, so an earlier .bad file has to go first; only the latest
    // one is kept.
    QFile::remove(path_ + QStringLiteral(".bad"));
    QFile::rename(path_, path_ + QStringLiteral(".bad"));
    return QStringLiteral("播放记录 %1 无法读取，已另存为 %1.bad。").arg(path_);
  }
  for (const QJsonValue& v : doc.array()) {
    const QJsonObject o = v.toObject();
    // A missing or mistyped field becomes 0 or an empty string, not an error. JSON numbers are
    // read as doubles, exact for whole seconds up to 2^53.
    entries_.push_back({static_cast<qint64>(o.value(QStringLiteral("time")).toDouble()),
                        o.value(QStringLiteral("station")).toString(), o.value(QStringLiteral("title")).toString()});
  }
  while (static_cast<int>(entries_.size()) > limit_) entries_.pop_front();
  return {};
}

bool THistory::Add(const THeard& heard) {
  entries_.push_back(heard);
  while (static_cast<int>(entries_.size()) > limit_) entries_.pop_front();
  return Save();
}

bool THistory::Save() const {
  if (path_.isEmpty()) return true;
  QJsonArray array;
  for (const THeard& h : entries_)
    array.append(QJsonObject{{QStringLiteral("time"), static_cast<double>(h.time)},
                             {QStringLiteral("station"), h.station},
                             {QStringLiteral("title"), h.title}});
  return WriteFileAtomically(path_, QJsonDocument(array).toJson(QJsonDocument::Indented));
}

}  // namespace app
