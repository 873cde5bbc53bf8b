/*
 * Publishes contents by renaming a working file from the target's own folder, and uses that file's
 * suffix to find those left by a run that never got to the rename or the unlink.
 */
#include "app/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>

namespace app {
namespace {

constexpr char kTemporarySuffix[] = ".writing-XXXXXX";

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take fewer bytes than asked: when 6 of 10 go down, the next round starts at p +
    // 6 with 4 left.
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes) {
  const QFileInfo info(path);
  QDir().mkpath(info.absolutePath());
  const QByteArray target = QFile::encodeName(info.absoluteFilePath());
  // mkostemp fills in the six X's in place, so afterwards this buffer holds the real name that
  // rename and unlink need.
  QByteArray temporary = target + kTemporarySuffix;
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when the write failed; rename is
  // reached only after write, fsync and close succeeded.
  if (::close(fd) != 0 || !written || ::rename(temporary.constData(), target.constData()) != 0) {
    ::unlink(temporary.constData());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void RemoveLeftoverWrites(const QString& path) {
  const QFileInfo info(path);
  const QString pattern = info.fileName() + QStringLiteral(".writing-??????");
  QDir dir(info.absolutePath());
  for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::Hidden)) dir.remove(name);
}

}  // namespace app
