#pragma once
#include <QByteArray>
#include <QString>

namespace app {

// Replaces the file at `path` with `bytes` as one step: written beside it, flushed to the disk and
// renamed over it only when every byte is down. Any failure (a full disk, a write error) leaves the
// old file exactly as it was and returns false. The folder is made when missing.
//
// Not QSaveFile: Qt 6.4's commit() reports success after a write that met a full disk and renames
// an empty file over the old one.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);

// Removes the half-written files a killed writer left beside `path`.
void RemoveLeftoverWrites(const QString& path);

}  // namespace app
