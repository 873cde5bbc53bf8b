// The presets as a station list file: written as M3U or PLS and read back into the same presets,
// and a list read in only after the listener has seen what it would replace.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "app/MainForm.h"
#include "stations/Stations.h"
#include "tests/app/MainWindowFixture.h"

using namespace app;

namespace {

// Runs the main window's export and import handlers, X1Click and I1Click, on files in a temporary
// directory. Build swaps the file chooser for a fixed path, and Rows snapshots the presets so that
// a test can compare before and after. An import that finds stations opens a modal confirmation
// and blocks in it, so AnswerConfirm has to be armed before I1Click is called. A refused file
// instead leaves its message in the fixture's boxes.
const QString kJazz = QStringLiteral("9617a958-0601-11e8-ae97-52543be04c81");

// Answers the confirmation box with the button of this text once it is the modal window, and
// keeps the box's text.
void AnswerConfirm(const QString& button, QString* text) {
  // On the heap because it must outlive this call: it fires later, inside the box's own event
  // loop. It stops only on meeting a visible message box, so an action that opens one must follow,
  // and text must still exist then.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, button, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    // Stopped before the click so no later tick acts on another box; deleteLater because this code
    // runs inside the timer's own signal.
    poll->stop();
    poll->deleteLater();
    *text = box->text();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == button) {
        b->click();
        return;
      }
    // Rejecting the box ends its event loop, so a wrong caption fails the test instead of hanging
    // it.
    ADD_FAILURE() << "no button " << button.toStdString();
    box->reject();
  });
  poll->start();
}

class StationListTest : public apptest::MainWindowFixture {
 protected:
  void Build(const QString& stationsFile, const QString& listFile) {
    TForm1Options o;
    o.StationsFile = stationsFile;
    o.ChooseStationListFile = [listFile](bool) { return listFile; };
    MainWindowFixture::Build(std::move(o));
  }
  // A failed ASSERT leaves only this helper, not the calling test. The bytes are flushed when f
  // closes on return.
  void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Name and URL only: a preset's uuid takes no part in the comparisons.
  std::vector<std::pair<QString, std::u16string>> Rows() {
    std::vector<std::pair<QString, std::u16string>> rows;
    for (int i = 0; i < static_cast<int>(player::kStationCount); ++i)
      rows.emplace_back(form->Stations().DisplayName(i), form->Stations().URL(i));
    return rows;
  }
  QTemporaryDir dir;
};

TEST_F(StationListTest, ExportedListsReadBackIntoTheSamePresets) {
  for (const char* name : {"stations.m3u", "stations.pls"}) {
    SCOPED_TRACE(name);
    const QString list = dir.filePath(QString::fromLatin1(name));
    // The exporting window stores its presets in a.ini and the importing one in b.ini, so the
    // edits can reach the second window only through the list.
    Build(dir.filePath(QStringLiteral("a.ini")), list);
    // The comma matters because #EXTINF also separates its duration from the title with one; the
    // name must come back whole.
    form->Stations().SetEdit(0,
                             {QStringLiteral("爵士 Jazz, live"), QStringLiteral("http://a.example/j?x=1&y=2"), kJazz});
    form->Stations().SetEdit(4, {QStringLiteral("Own"), QStringLiteral("mmsh://b.example/own")});
    const auto exported = Rows();
    form->X1Click(nullptr);
    const QByteArray written = ReadFile(list);
    EXPECT_TRUE(written.startsWith(list.endsWith(QLatin1String(".pls")) ? "[playlist]\n" : "#EXTM3U\n#EXTINF:-1,"))
        << written.toStdString();

    Build(dir.filePath(QStringLiteral("b.ini")), list);
    QString shown;
    AnswerConfirm(QStringLiteral("替换(&R)"), &shown);
    form->I1Click(nullptr);
    EXPECT_EQ(Rows(), exported);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->StationLabel(0)->Caption(), QStringLiteral("爵士 Jazz, live"));
    QFile::remove(dir.filePath(QStringLiteral("a.ini")));
    // Left in place, b.ini would hand the next format presets that already match, and its import
    // would prove nothing.
    QFile::remove(dir.filePath(QStringLiteral("b.ini")));
  }
}

TEST_F(StationListTest, WhatWouldBeReplacedIsShownFirstAndCancelKeepsEverything) {
  const QString list = dir.filePath(QStringLiteral("list.xspf"));
  // The title literal is split after \xAE because the e of "evil" is a hex digit and would join
  // the escape.
  QByteArray xspf =
      "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
      "<track><title>\xE2\x80\xAE"
      "evil\xE2\x80\xAC FM</title><location>http://a.example/1</location></track>"
      "<track><location>javascript:alert(1)</location></track>"
      "<track><title>A name far longer than any preset could ever hold</title>"
      "<location>http://a.example/2</location></track>"
      "<track><location>http://radio.example:8000/3</location></track>";
  // Adds nine stations to the three playable ones above, making twelve: ten fill the presets and
  // two are reported as left over.
  for (int i = 4; i <= 12; ++i)
    xspf += "<track><location>http://a.example/" + QByteArray::number(i) + "</location></track>";
  WriteFile(list, xspf + "</trackList></playlist>");
  Build(dir.filePath(QStringLiteral("s.ini")), list);
  const auto before = Rows();

  QString shown;
  AnswerConfirm(QStringLiteral("取消"), &shown);
  form->I1Click(nullptr);
  EXPECT_TRUE(shown.contains(QStringLiteral("1. ") + before[0].first + QStringLiteral(" → evil FM")))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("10. ") + before[9].first)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("另有2个电台超出十个"))) << shown.toStdString();
  EXPECT_EQ(Rows(), before) << "cancelled: nothing replaced";
  // Neither building the window nor cancelling may create the settings file.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("s.ini"))));

  AnswerConfirm(QStringLiteral("替换(&R)"), &shown);
  form->I1Click(nullptr);
  EXPECT_EQ(form->Stations().DisplayName(0), QStringLiteral("evil FM"));
  // Cut to 32 characters.
  EXPECT_EQ(form->Stations().DisplayName(1), QStringLiteral("A name far longer than any prese"));
  EXPECT_EQ(form->Stations().DisplayName(2), QStringLiteral("radio.example")) << "no name: its server's";
  // The javascript entry is skipped without using up a row, so /1, /2 and /3 take rows 0 to 2 and
  // /10 lands in row 9.
  EXPECT_EQ(form->Stations().URL(9), u"http://a.example/10");
  EXPECT_TRUE(ReadFile(dir.filePath(QStringLiteral("s.ini"))).contains("url=http://a.example/10\n"));
}

TEST_F(StationListTest, AFileWithoutStationsChangesNothingAndSaysSo) {
  struct Case {
    const char* name;
    QByteArray body;
  };
  // The binary body needs its explicit length of 7, since its first byte is a NUL that would end a
  // C string.
  const Case cases[] = {{"empty", ""},
                        {"binary", QByteArray("\x00\x01\x02 ID3", 7)},
                        {"only unplayable", "#EXTM3U\n#EXTINF:-1,x\nfile:///etc/passwd\n"},
                        {"too big", "#EXTM3U\n" + QByteArray(70 * 1024, '#')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString list = dir.filePath(QStringLiteral("bad.m3u"));
    WriteFile(list, c.body);
    Build(dir.filePath(QStringLiteral("s.ini")), list);
    // Drops earlier messages so the count below belongs to this case alone.
    boxes.clear();
    const auto before = Rows();
    // No AnswerConfirm here: these files must be refused before any confirmation is asked for.
    form->I1Click(nullptr);
    EXPECT_EQ(Rows(), before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(list));
  }
}

}  // namespace
