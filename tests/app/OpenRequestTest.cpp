// Streams asked for from outside the window: which requests are taken, what plays, what the face
// calls it, and what the listener is told about the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "app/OpenRequest.h"

using namespace app;

namespace {

// Writes the body as raw bytes and returns the full path. The QFile is local, so it is closed and
// flushed before a caller resolves the path. EXPECT is used because ASSERT cannot leave a function
// that returns a value.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
  const QString path = dir.path() + QLatin1Char('/') + name;
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(body);
  return path;
}

// One row of a table for Check. A url selects the "taken" half, where name is compared; a null url
// selects the "refused" half, where errorMentions is looked for in the message.
struct Expect {
  const char* what;
  QString request;
  const char16_t* url;    // nullptr: refused
  QString name;           // the name the face shows, when taken
  QString errorMentions;  // part of the message, when refused
};

// Resolves each request and compares by row. The ASSERT returns from Check alone, so a wrongly
// refused row hides the rows after it but not the rest of the calling test.
void Check(const std::vector<Expect>& cases) {
  for (const Expect& c : cases) {
    const TOpenResult r = ResolveOpenRequest(c.request);
    if (c.url) {
      ASSERT_TRUE(r.target.has_value()) << c.what << ": " << r.error.toStdString();
      EXPECT_EQ(r.target->url, std::u16string(c.url)) << c.what;
      EXPECT_EQ(r.target->name, c.name) << c.what;
    } else {
      EXPECT_FALSE(r.target.has_value()) << c.what;
      // Needed beside the next check: every string contains an empty errorMentions, so for the
      // "empty" row this is what proves that the listener is told something.
      EXPECT_FALSE(r.error.isEmpty()) << c.what;
      EXPECT_TRUE(r.error.contains(c.errorMentions)) << c.what << ": " << r.error.toStdString();
    }
  }
}

TEST(OpenRequest, Addresses) {
  const QString longUrl = QStringLiteral("http://a.example/") + QString(2048 - 17, QLatin1Char('a'));
  // Taken addresses come back exactly as written, capitals included, while the name is the host
  // alone: "radio.example.net" without its port 8000.
  Check({
      {"http with port, named by its host",
       QStringLiteral("http://radio.example.net:8000/live"),
       u"http://radio.example.net:8000/live",
       QStringLiteral("radio.example.net"),
       {}},
      {"https", QStringLiteral("https://s.example/a.aac"), u"https://s.example/a.aac", QStringLiteral("s.example"), {}},
      {"mms", QStringLiteral("mms://10.0.0.1/cnr3"), u"mms://10.0.0.1/cnr3", QStringLiteral("10.0.0.1"), {}},
      {"mmsh", QStringLiteral("mmsh://m.example/x"), u"mmsh://m.example/x", QStringLiteral("m.example"), {}},
      {"mmst", QStringLiteral("mmst://m.example/x"), u"mmst://m.example/x", QStringLiteral("m.example"), {}},
      {"scheme in capitals",
       QStringLiteral("MMS://m.example/x"),
       u"MMS://m.example/x",
       QStringLiteral("m.example"),
       {}},
      {"remote playlist is the engine's to read",
       QStringLiteral("http://a.example/list.pls"),
       u"http://a.example/list.pls",
       QStringLiteral("a.example"),
       {}},
      {"one byte more", longUrl + QLatin1Char('a'), nullptr, {}, QStringLiteral("2048")},
      {"unknown scheme", QStringLiteral("rtsp://a.example/x"), nullptr, {}, QStringLiteral("rtsp:")},
      {"script", QStringLiteral("javascript:alert(1)"), nullptr, {}, QStringLiteral("javascript:")},
      {"remote file", QStringLiteral("file://other.host/x.pls"), nullptr, {}, QStringLiteral("本机")},
      {"no host", QStringLiteral("http:///x"), nullptr, {}, QStringLiteral("http:///x")},
      {"empty", QString(), nullptr, {}, QString()},
  });
}

// The accepting side of the limit: 2048 characters are taken, and comparing the whole address
// would show a shortened copy.
TEST(OpenRequest, LongestAddressIsPassedWhole) {
  const QString longUrl = QStringLiteral("http://a.example/") + QString(2048 - 17, QLatin1Char('a'));
  const TOpenResult r = ResolveOpenRequest(longUrl);
  ASSERT_TRUE(r.target);
  EXPECT_EQ(r.target->url, longUrl.toStdU16String());
}

TEST(OpenRequest, PlaylistFiles) {
  QTemporaryDir dir;
  // Both entries are playable, so the expected result shows that the first one wins and that
  // Title1 goes with it.
  const QString pls = WriteFile(dir, QStringLiteral("a.pls"),
                                "[playlist]\nNumberOfEntries=2\nFile1=http://127.0.0.1:8000/one\nTitle1=我的 电台\n"
                                "File2=http://127.0.0.1:8000/two\nVersion=2\n");
  // The title has two spaces between its words; the face is expected to show "Radio Two" with one.
  const QString m3u = WriteFile(dir, QStringLiteral("b.m3u"), "#EXTM3U\n#EXTINF:-1,Radio  Two\nmmsh://h.example/two\n");
  // The first line has no scheme or host and is passed over; the second has no title, so its host
  // becomes the name.
  const QString bare = WriteFile(dir, QStringLiteral("c.m3u8"), "relative.mp3\nhttps://h.example/three\n");
  const QString asx = WriteFile(dir, QStringLiteral("d.asx"),
                                "<ASX version=\"3.0\"><Title>ASX 台</Title><Entry><Ref href=\"mms://h.example/four\"/>"
                                "</Entry></ASX>");
  // The colon sits inside the path and must not be read as the end of a scheme.
  const QString odd = WriteFile(dir, QStringLiteral("e:f.pls"), "[playlist]\nFile1=http://h.example/colon\n");
  // It parses as a playlist, but neither entry may be played: one is a local file, the other has a
  // refused scheme. The message therefore differs from the one for a file that is no playlist.
  const QString empty =
      WriteFile(dir, QStringLiteral("g.pls"), "[playlist]\nFile1=file:///etc/passwd\nFile2=rtsp://x/y\n");
  // The only entry is a relative segment name, so it is refused with the same message as a list
  // that has no playable entry.
  const QString hls =
      WriteFile(dir, QStringLiteral("h.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg1.ts\n");
  // The explicit length keeps the zero bytes. Built from the bare literal, the array would end at
  // the first of them, after four bytes.
  const QString audio = WriteFile(dir, QStringLiteral("i.pls"), QByteArray("ID3\x03\x00\x00\x00\x00\x00", 10));
  // The first line alone would be playable, so a refusal can only come from the size: 19 bytes
  // plus 71680 of padding. Reading just the beginning of the file would wrongly take it.
  const QString huge = WriteFile(dir, QStringLiteral("j.m3u"), "http://h.example/x\n" + QByteArray(70 * 1024, '#'));
  const QString fifo = dir.path() + QStringLiteral("/pipe.pls");
  // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
  // here, so a resolver that opened it without looking at its type first would hang the test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  Check({
      {"pls, first entry, its title", pls, u"http://127.0.0.1:8000/one", QStringLiteral("我的 电台"), {}},
      {"m3u with EXTINF", m3u, u"mmsh://h.example/two", QStringLiteral("Radio Two"), {}},
      {"bare list: relative entries skipped, named by host",
       bare,
       u"https://h.example/three",
       QStringLiteral("h.example"),
       {}},
      {"asx title", asx, u"mms://h.example/four", QStringLiteral("ASX 台"), {}},
      {"file: URI", QUrl::fromLocalFile(pls).toString(), u"http://127.0.0.1:8000/one", QStringLiteral("我的 电台"), {}},
      {"a file whose name has a colon", odd, u"http://h.example/colon", QStringLiteral("h.example"), {}},
      {"no playable entry", empty, nullptr, {}, QStringLiteral("没有可以播放")},
      {"local HLS has nothing the player may fetch from a file", hls, nullptr, {}, QStringLiteral("没有可以播放")},
      {"not a playlist", audio, nullptr, {}, QStringLiteral("不是")},
      {"too big to be a playlist", huge, nullptr, {}, QStringLiteral("不是")},
      {"missing file", dir.path() + QStringLiteral("/none.pls"), nullptr, {}, QStringLiteral("无法读取")},
      {"a folder", dir.path(), nullptr, {}, QStringLiteral("文件夹")},
      {"a pipe nobody writes to", fifo, nullptr, {}, QStringLiteral("不是播放列表")},
  });
}

// Follows a request from the command line to the form handed to another player, then resolves that
// form.
TEST(OpenRequest, CommandLineAndHandOverForms) {
  EXPECT_EQ(OpenArgument({}), QString());
  // An option is skipped in the search for the request; after "--" a leading dash no longer marks
  // an option, and of two files the first is used.
  EXPECT_EQ(OpenArgument({QStringLiteral("--verbose"), QStringLiteral("a.pls")}), QStringLiteral("a.pls"));
  EXPECT_EQ(OpenArgument({QStringLiteral("--"), QStringLiteral("-odd.pls")}), QStringLiteral("-odd.pls"));
  EXPECT_EQ(OpenArgument({QStringLiteral("a.pls"), QStringLiteral("b.pls")}), QStringLiteral("a.pls"));

  QTemporaryDir dir;
  WriteFile(dir, QStringLiteral("list 1.pls"), "[playlist]\nFile1=http://h.example/x\n");
  // The name is relative and is resolved against the folder passed in, not this process's own. The
  // receiving player may run in a different folder, so it needs the absolute form.
  const QString uri = OpenRequestUri(QStringLiteral("list 1.pls"), dir.path());
  EXPECT_TRUE(uri.startsWith(QStringLiteral("file:///"))) << uri.toStdString();
  // The space in the name has to survive the trip into a URI and back.
  EXPECT_EQ(QUrl(uri).toLocalFile(), QDir(dir.path()).absoluteFilePath(QStringLiteral("list 1.pls")));
  // A stream address has nothing to do with a folder and passes through unchanged.
  EXPECT_EQ(OpenRequestUri(QStringLiteral("mms://h.example/x"), dir.path()), QStringLiteral("mms://h.example/x"));
  // Resolved by the receiving player exactly as the file itself.
  const TOpenResult r = ResolveOpenRequest(uri);
  ASSERT_TRUE(r.target) << r.error.toStdString();
  EXPECT_EQ(r.target->url, u"http://h.example/x");
}

}  // namespace
