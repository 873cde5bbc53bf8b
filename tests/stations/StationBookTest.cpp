// The listener's station edits over the preset table: validation, the file they live in, its atomic
// replacement and what happens to a file that cannot be read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>

#include "stations/StationBook.h"

using player::TStationBook;
using player::TStationEdit;

namespace {

// Checks TStationBook from both ends: through its own methods and through the bytes and file names
// it leaves on disk. The fixture supplies paths inside a temporary folder; Write plants a file for
// Load to meet, while Read and Entries look at the result without going through the book. Where
// persistence is tested, one book saves and another loads the same path, so the values must have
// passed through the file. Methods take rows from 0 while the file's section names count from 1:
// row 2 is stored under [3]. A returned empty QString means success, and other text is the
// problem.
QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Makes the parent folder first, because the fixture's folder does not exist until something is
// saved there. An existing file is truncated, so the bytes given become its whole content. A
// failed assertion here returns from this helper only, not from the calling test.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

const char kId[] = "9617a958-0601-11e8-ae97-52543be04c81";

// Hidden files are listed too, so a leftover temporary with a leading dot would also be noticed.
QStringList Entries(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Every test gets its own temporary folder, removed with the fixture. The book's file sits one
// level below it in a folder not yet made, which lets a test tell whether the book created that
// folder.
class StationBookTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  QString Dir() const { return tmp.path() + QStringLiteral("/velnor"); }
  QString File() const { return Dir() + QStringLiteral("/stations.ini"); }
};

TEST(StationValidation, NamesAndAddresses) {
  struct Case {
    const char* what;
    QString name, url;
    bool nameOk, urlOk;
  };
  // The limit counts characters, not bytes: this one takes three bytes in UTF-8, so the accepted
  // 32 are already 96 bytes long.
  const QString n32(32, QChar(u'台'));
  const QString n33(33, QChar(u'台'));
  const std::vector<Case> cases = {
      {"ordinary", QStringLiteral("我的电台"), QStringLiteral("http://radio.example.net:8000/live"), true, true},
      {"32 characters is the limit", n32, QStringLiteral("https://a.example/x"), true, true},
      {"33 characters", n33, QStringLiteral("mms://a.example/x"), false, true},
      {"blank name", QStringLiteral("   "), QStringLiteral("mmsh://a.example/x"), false, true},
      {"empty name", QString(), QStringLiteral("mmst://a.example/x"), false, true},
      {"newline in name", QStringLiteral("a\nb"), QStringLiteral("HTTP://A.example/x"), false, true},
      {"unknown scheme", QStringLiteral("x"), QStringLiteral("rtsp://a.example/x"), true, false},
      {"file scheme", QStringLiteral("x"), QStringLiteral("file:///etc/passwd"), true, false},
      {"no host", QStringLiteral("x"), QStringLiteral("http:///live"), true, false},
      {"no slashes", QStringLiteral("x"), QStringLiteral("http:a.example"), true, false},
      {"space in address", QStringLiteral("x"), QStringLiteral("http://a.example/a b"), true, false},
      {"empty address", QStringLiteral("x"), QString(), true, false},
      {"address over 2 KiB", QStringLiteral("x"), QStringLiteral("http://a.example/") + QString(2048, QLatin1Char('a')),
       true, false},
  };
  // Both checks run on every case, so a bad name must not make a good address fail, nor the
  // reverse. The upper-case HTTP case also requires the scheme to match regardless of case.
  for (const Case& c : cases) {
    EXPECT_EQ(player::StationNameProblem(c.name).isEmpty(), c.nameOk) << c.what;
    EXPECT_EQ(player::StreamAddressProblem(c.url).isEmpty(), c.urlOk) << c.what;
  }
}

TEST_F(StationBookTest, WithoutEditsTheRowsAreThePresetsAndNothingIsWritten) {
  TStationBook book(File());
  EXPECT_EQ(book.Load(), QString());
  for (int i = 0; i < 10; ++i) {
    const player::TStation& st = player::kStations[static_cast<std::size_t>(i)];
    EXPECT_EQ(book.ListCaption(i).toStdString(), st.listCaption);
    EXPECT_EQ(book.DisplayName(i).toStdString(), st.displayName);
    EXPECT_EQ(book.TrayHint(i), st.trayHint);
    EXPECT_EQ(book.URL(i), player::StreamURL(st));
  }
  // Restoring a row that was never edited succeeds without causing a save.
  EXPECT_EQ(book.Restore(3), QString());
  EXPECT_FALSE(QFileInfo::exists(Dir())) << "not even the folder is made";
}

TEST_F(StationBookTest, AnEditSurvivesARestartAndRestoringTheLastOneRemovesTheFile) {
  {
    TStationBook book(File());
    ASSERT_EQ(book.Load(), QString());
    // Both values contain an equals sign, so a reader must split a line at its first one only;
    // otherwise the name or the query part of the address would come back cut.
    EXPECT_EQ(book.SetEdit(2, {QStringLiteral("我的 = 电台"), QStringLiteral("http://127.0.0.1:9/a?b=c")}), QString());
    EXPECT_EQ(book.SetEdit(9, {QStringLiteral("十"), QStringLiteral("mms://h.example/ten")}), QString());
  }
  TStationBook again(File());
  ASSERT_EQ(again.Load(), QString());
  EXPECT_EQ(again.ListCaption(2), QStringLiteral("我的 = 电台"));
  EXPECT_EQ(again.DisplayName(2), QStringLiteral("我的 = 电台"));
  EXPECT_EQ(again.TrayHint(2), "我的 = 电台 - Velnor播放器");
  EXPECT_EQ(again.URL(2), u"http://127.0.0.1:9/a?b=c");
  EXPECT_EQ(again.DisplayName(9), QStringLiteral("十"));
  EXPECT_EQ(again.DisplayName(0).toStdString(), player::kStations[0].displayName);

  // Row 9 is still edited at this point, so the file has to stay; restoring that one as well
  // removes it.
  EXPECT_EQ(again.Restore(2), QString());
  EXPECT_TRUE(QFileInfo::exists(File()));
  EXPECT_EQ(again.DisplayName(2).toStdString(), player::kStations[2].displayName);
  EXPECT_EQ(again.Restore(9), QString());
  EXPECT_FALSE(QFileInfo::exists(File())) << "no edits, no file";
}

// The file is replaced whole: a save that cannot finish (here the file-size limit stands in for a
// full disk) leaves the previous file as it was and no half-written file beside it.
TEST_F(StationBookTest, ASaveThatCannotFinishLeavesThePreviousFileWhole) {
  TStationBook book(File());
  ASSERT_EQ(book.SetEdit(0, {QStringLiteral("一"), QStringLiteral("http://a.example/1")}), QString());
  const QByteArray before = Read(File());
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding the file-size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored, the write fails with an error that the book can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, so it can be raised again afterwards. Eight spare bytes cannot
  // hold the next row: its name alone takes 24 bytes in UTF-8 and its address 217.
  small.rlim_cur = static_cast<rlim_t>(before.size() + 8);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const QString problem = book.SetEdit(
      1, {QStringLiteral("二二二二二二二二"), QStringLiteral("http://a.example/") + QString(200, QLatin1Char('x'))});
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit and then the handler are put back before the checks, so that neither affects what
  // the test framework or later tests write.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(problem.isEmpty());
  EXPECT_EQ(Read(File()), before);
  EXPECT_EQ(Entries(Dir()), QStringList{QStringLiteral("stations.ini")});
  EXPECT_EQ(book.DisplayName(1), QStringLiteral("二二二二二二二二")) << "the edit still holds for this run";
}

// Atomic by construction: what is on disk is always a file Load accepts, checked after every save
// of a run of edits (a reader never meets a half-written file, and no temporary is left behind).
TEST_F(StationBookTest, EverySaveLeavesACompleteFileAndNoTemporary) {
  TStationBook book(File());
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(book.SetEdit(i, {QStringLiteral("电台%1").arg(i), QStringLiteral("http://a.example/%1").arg(i)}),
              QString());
    // A separate book reads the file after each save, so the check rests on what reached the disk
    // and not on the writer's memory.
    TStationBook reader(File());
    ASSERT_EQ(reader.Load(), QString()) << "after save " << i;
    EXPECT_EQ(reader.DisplayName(i), QStringLiteral("电台%1").arg(i));
    EXPECT_EQ(Entries(Dir()), QStringList{QStringLiteral("stations.ini")});
  }
}

TEST_F(StationBookTest, ABrokenFileIsSetAsideAndThePresetsStay) {
  const QByteArray good = "[3]\nname=好\nurl=http://a.example/x\n";
  struct Case {
    const char* what;
    QByteArray body;
  };
  // Each body is meant to break one rule. The oversized one is a single comment line, harmless but
  // for its length of 71683 bytes, and the 33-letter name is one over the limit that
  // StationNameProblem applies.
  const std::vector<Case> cases = {
      {"garbage", "\x01\x02 not an ini at all"},
      {"not UTF-8", "[3]\nname=\xff\xfe\nurl=http://a.example/x\n"},
      {"row out of range", "[11]\nname=a\nurl=http://a.example/x\n"},
      {"row twice", good + good},
      {"key outside a row", "name=a\n"},
      {"unknown key", "[3]\nname=a\nurl=http://a.example/x\ncolour=red\n"},
      {"missing address", "[3]\nname=a\n"},
      {"bad scheme", "[3]\nname=a\nurl=javascript:alert(1)\n"},
      {"name too long", "[3]\nname=" + QByteArray(33, 'a') + "\nurl=http://a.example/x\n"},
      {"cut off mid-way", "[3]\nname=a\nur"},
      {"too big", "# " + QByteArray(70 * 1024, 'x') + "\n"},
      {"directory id not an id", "[3]\nname=a\nurl=http://a.example/x\nuuid=../../x\n"},
      {"directory id twice",
       "[3]\nname=a\nurl=http://a.example/x\nuuid=" + QByteArray(kId) + "\nuuid=" + QByteArray(kId) + "\n"},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps set-aside files from earlier cases out of the final count
    // of entries.
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/stations.ini");
    Write(file, c.body);
    TStationBook book(file);
    const QString message = book.Load();
    EXPECT_TRUE(message.contains(file)) << c.what << ": " << message.toStdString();
    EXPECT_FALSE(book.HasEdits()) << c.what;
    // Row 2 is the one most bodies try to edit through [3], so a partly applied file would show
    // here.
    EXPECT_EQ(book.DisplayName(2).toStdString(), player::kStations[2].displayName) << c.what;
    ASSERT_FALSE(book.SetAside().isEmpty()) << c.what;
    EXPECT_EQ(Read(book.SetAside()), c.body) << c.what << ": kept as it was";
    EXPECT_FALSE(QFileInfo::exists(file)) << c.what;
    // The next edit starts a fresh file and leaves the set-aside one alone.
    EXPECT_EQ(book.SetEdit(0, {QStringLiteral("新"), QStringLiteral("http://a.example/n")}), QString()) << c.what;
    EXPECT_EQ(Read(book.SetAside()), c.body) << c.what;
    // The two entries are the fresh stations.ini and the set-aside file.
    EXPECT_EQ(Entries(dir.path()).size(), 2) << c.what;
  }
}

// A broken file that cannot be moved aside (here every name it would get is taken already) stays
// where it is, as it is: edits then hold for the run but are never written over it.
TEST_F(StationBookTest, ABrokenFileThatCannotBeMovedIsNeverWrittenOver) {
  const QByteArray broken = "[3]\nname=a\nurl=gopher://a.example/x\n";
  Write(File(), broken);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The set-aside name carries a UTC time in whole seconds. Taking the names from one second
  // before to five after leaves Load no free name even if the clock ticks on before it runs.
  for (int s = -1; s <= 5; ++s)
    Write(File() + QStringLiteral(".broken-") + now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss")), "taken");
  TStationBook book(File());
  const QString message = book.Load();
  EXPECT_TRUE(message.contains(File())) << message.toStdString();
  EXPECT_TRUE(book.SetAside().isEmpty());
  EXPECT_FALSE(book.HasEdits());
  // The returned problem says the edit was not saved, although the book keeps it in memory, as the
  // next check shows.
  EXPECT_FALSE(book.SetEdit(0, {QStringLiteral("新"), QStringLiteral("http://a.example/n")}).isEmpty());
  EXPECT_EQ(book.DisplayName(0), QStringLiteral("新")) << "the edit holds for this run";
  EXPECT_EQ(Read(File()), broken);
}

// A station chosen from the directory keeps the directory's id for it; files written before there
// were ids read as they always did.
TEST_F(StationBookTest, ADirectoryStationKeepsItsIdAcrossARestartAndOldFilesStillRead) {
  {
    TStationBook book(File());
    ASSERT_EQ(book.SetEdit(1, {QStringLiteral("Jazz"), QStringLiteral("http://a.example/j"), QString::fromLatin1(kId)}),
              QString());
    ASSERT_EQ(book.SetEdit(2, {QStringLiteral("Own"), QStringLiteral("http://a.example/o")}), QString());
  }
  TStationBook book(File());
  EXPECT_EQ(book.Load(), QString());
  EXPECT_EQ(book.Edit(1),
            (TStationEdit{QStringLiteral("Jazz"), QStringLiteral("http://a.example/j"), QString::fromLatin1(kId)}));
  EXPECT_EQ(book.Edit(2), (TStationEdit{QStringLiteral("Own"), QStringLiteral("http://a.example/o")}));
  // The searched text runs from the section line straight into a uuid key, so it would match only
  // if row 2 had been written with one.
  EXPECT_FALSE(Read(File()).contains("[3]\nname=Own\nurl=http://a.example/o\nuuid")) << "no id, no line";

  // This replaces the file saved above with one that has no uuid key; [4] is read back as row 3,
  // with an empty id.
  Write(File(), "[4]\nname=old\nurl=http://a.example/old\n");
  TStationBook old(File());
  EXPECT_EQ(old.Load(), QString());
  EXPECT_EQ(old.Edit(3), (TStationEdit{QStringLiteral("old"), QStringLiteral("http://a.example/old")}));
}

TEST_F(StationBookTest, HandWrittenFileWithCommentsAndCrLfIsRead) {
  // The address comes before the name here, so the order of keys within a section must not matter,
  // and the carriage returns must not end up in the values.
  Write(File(), "# mine\r\n\r\n[5]\r\nurl=mmsh://b.example/five\r\nname=五台\r\n");
  TStationBook book(File());
  EXPECT_EQ(book.Load(), QString());
  EXPECT_EQ(book.DisplayName(4), QStringLiteral("五台"));
  EXPECT_EQ(book.URL(4), u"mmsh://b.example/five");
}

}  // namespace
