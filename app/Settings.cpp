/*
 * Holds the listener's choices in memory and mirrors them to a JSON file, which Load reads and Set
 * rewrites whole.
 */
#include "app/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/AtomicFile.h"

namespace app {

TSettings::TSettings(QString path) : path_(std::move(path)) {}

void TSettings::Load() {
  values_ = {};
  if (path_.isEmpty()) return;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return;
  // Malformed JSON yields an empty object, so both lookups below fall back to their defaults.
  const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
  values_.notifications = o.value(QStringLiteral("notifications")).toBool(false);
  values_.recordingFolder = o.value(QStringLiteral("recordingFolder")).toString();
}

bool TSettings::Set(const TSettingsValues& values) {
  // Kept before the write, so the new choice holds for this run even when false is returned.
  values_ = values;
  if (path_.isEmpty()) return true;
  QJsonObject o{{QStringLiteral("notifications"), values.notifications}};
  if (!values.recordingFolder.isEmpty()) o.insert(QStringLiteral("recordingFolder"), values.recordingFolder);
  return WriteFileAtomically(path_, QJsonDocument(o).toJson(QJsonDocument::Indented));
}

}  // namespace app
