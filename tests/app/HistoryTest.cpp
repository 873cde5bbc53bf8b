// The titles-heard store: what survives a restart, a kill in the middle of a write and a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/History.h"

using app::THeard;
using app::THistory;

namespace {

THeard Heard(qint64 i) { return {1'700'000'000 + i, QStringLiteral("站 %1").arg(i % 3), QStringLiteral("T%1").arg(i)}; }

// Each title is flushed to the disk on its own; a limit of 10 shows the limit's working as 1,000
// would, without a thousand flushes.
TEST(History, KeepsTheLastOnesAcrossRunsOldestDropped) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sub/history.json"));
  {
    THistory h(path, 10);
    EXPECT_TRUE(h.Load().isEmpty()) << "no file yet is an empty history";
    for (qint64 i = 0; i < 15; ++i) ASSERT_TRUE(h.Add(Heard(i)));
    EXPECT_EQ(h.Entries().size(), 10u);
  }
  THistory again(path, 10);
  EXPECT_TRUE(again.Load().isEmpty());
  ASSERT_EQ(again.Entries().size(), 10u);
  EXPECT_EQ(again.Entries().front(), Heard(5));
  EXPECT_EQ(again.Entries().back(), Heard(14));
  // A file longer than the limit (kept by a build with a larger one) is cut to the newest.
  THistory smaller(path, 4);
  smaller.Load();
  EXPECT_EQ(smaller.Entries().front(), Heard(11));
}

TEST(History, AFileThatIsNoHistoryIsSetAsideNotOverwritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.json"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[{\"time\": 1, \"sta");
  f.close();
  THistory h(path);
  EXPECT_FALSE(h.Load().isEmpty());
  EXPECT_TRUE(h.Entries().empty());
  EXPECT_TRUE(QFile::exists(path + QStringLiteral(".bad")));
  ASSERT_TRUE(h.Add(Heard(1)));
  THistory again(path);
  again.Load();
  EXPECT_EQ(again.Entries().size(), 1u);
}

// A writer killed at any point leaves the file as one of its complete versions: every title it
// had reported written is there, in order, and nothing else but perhaps the one in flight.
TEST(History, AKillDuringAWriteLosesNothingWrittenBefore) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.json"));
  QProcess writer;
  writer.start(QStringLiteral(VELNOR_HISTORY_WRITER), {path});
  ASSERT_TRUE(writer.waitForStarted(30'000));
  qint64 written = -1;
  QByteArray pending;
  auto readReports = [&] {
    pending += writer.readAllStandardOutput();
    while (pending.contains('\n')) {
      const int n = pending.indexOf('\n');
      written = pending.left(n).toLongLong();
      pending.remove(0, n + 1);
    }
  };
  QDeadlineTimer bound(60'000);
  while (written < 300 && !bound.hasExpired() && writer.state() == QProcess::Running) {
    writer.waitForReadyRead(1000);
    readReports();
  }
  ASSERT_GE(written, 300) << "the writer did not get going";
  ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
  ASSERT_TRUE(writer.waitForFinished(30'000));
  readReports();

  THistory h(path);
  ASSERT_TRUE(h.Load().isEmpty());
  const auto& e = h.Entries();
  ASSERT_FALSE(e.empty());
  const qint64 last = e.back().time;
  EXPECT_GE(last, written);
  EXPECT_LE(last, written + 1);
  for (std::size_t i = 0; i < e.size(); ++i) ASSERT_EQ(e[i].time, last - qint64(e.size() - 1 - i)) << i;
  EXPECT_EQ(e.size(), std::min<std::size_t>(1000, std::size_t(last + 1)));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("history.json")})
      << "a half-written copy the kill left is cleared at the next start";
}

// On a disk with no room left a new title cannot be written: the file keeps every earlier one.
TEST(History, AFullDiskKeepsTheFileAsItWas) {
  QTemporaryDir dir;
  const QByteArray mountPoint = QFile::encodeName(dir.path());
  if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  struct Unmount {
    QByteArray at;
    ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
  } unmount{mountPoint};
  const QString path = dir.filePath(QStringLiteral("history.json"));
  THistory h(path);
  for (qint64 i = 0; i < 20; ++i) ASSERT_TRUE(h.Add(Heard(i)));
  // Fill the rest of the disk.
  QFile filler(dir.filePath(QStringLiteral("filler")));
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray block(4096, 'x');
  while (filler.write(block) == block.size()) {
  }
  filler.close();
  ASSERT_GT(filler.size(), 32 * 1024) << "the disk could not be filled";

  // Each try also shows the file is kept whole: Qt's own QSaveFile here put an empty file in its place.
  bool refused = false;
  for (qint64 i = 20; i < 40 && !refused; ++i) refused = !h.Add(Heard(i));
  EXPECT_TRUE(refused) << "the disk never filled";
  THistory again(path);
  ASSERT_TRUE(again.Load().isEmpty());
  ASSERT_GE(again.Entries().size(), 20u);
  for (std::size_t i = 0; i < again.Entries().size(); ++i) EXPECT_EQ(again.Entries()[i], Heard(qint64(i)));
  // Room again: the next title is written with all the rest.
  QFile::remove(dir.filePath(QStringLiteral("filler")));
  ASSERT_TRUE(h.Add(Heard(100)));
  THistory after(path);
  after.Load();
  EXPECT_EQ(after.Entries().back(), Heard(100));
}

}  // namespace
