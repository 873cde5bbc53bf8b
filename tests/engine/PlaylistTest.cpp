// The playlist recogniser against bodies shaped like those real radio servers send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Playlist.h"

using player::EPlaylistKind;
using player::ParsePlaylist;

namespace {

using Entries = std::vector<std::string>;

// One row of a table. The body, content type and base go into ParsePlaylist as they stand, and
// kind and entries are the whole expected answer. Titles are not compared here;
// EntriesKeepTheirNames has its own row type for that.
struct Case {
  const char* name;
  // A std::string, since a body may hold zero bytes: the "mp3 frames" row gives its length of 8
  // explicitly, where a plain literal would end at the first of its four zeros.
  std::string body;
  // Sometimes this decides the result. A lone relative "stream.mp3" counts as a list because its
  // type is audio/mpegurl, while plain text with a line that is no address is refused under
  // text/plain.
  std::string contentType;
  // The address the playlist came from. Relative entries resolve against its directory, so the
  // last path segment gives way to the entry.
  std::string base;
  EPlaylistKind kind;
  // Compared whole and in order, so a refused entry must be missing, not blank. For pls the order
  // is that of the FileN numbers: a body listing File2 before FILE1 still expects number one
  // first.
  Entries entries;
};

// Gives mismatches a readable name in the test output. Check compares these names and not the
// enumerators, so each kind needs its own distinct text. With no default label, a compiler that
// warns about unhandled enumerators can point out a newly added kind.
const char* KindName(EPlaylistKind k) {
  switch (k) {
    case EPlaylistKind::None: return "None";
    case EPlaylistKind::M3u: return "M3u";
    case EPlaylistKind::Pls: return "Pls";
    case EPlaylistKind::Asx: return "Asx";
    case EPlaylistKind::Reference: return "Reference";
    case EPlaylistKind::Hls: return "Hls";
    case EPlaylistKind::Xspf: return "Xspf";
  }
  // Reached for a value none of the cases name. Two different unnamed kinds would both give "?"
  // and compare as equal, so a new kind needs its case above.
  return "?";
}

// Runs one row. Both checks are EXPECT, so a wrong kind does not hide wrong entries, and the
// remaining rows of the table still run.
void Check(const Case& c) {
  // The trace lasts until the function returns, which puts the row's name on failures of both
  // checks below.
  SCOPED_TRACE(c.name);
  const player::TPlaylist p = ParsePlaylist(c.body, c.contentType, c.base);
  // STREQ compares the characters; EXPECT_EQ on two const char* would compare the pointers.
  EXPECT_STREQ(KindName(p.kind), KindName(c.kind));
  EXPECT_EQ(p.entries, c.entries);
}

// The port and the directory both matter to the expected values: "stream.mp3" lands under /live/
// with port 8000 kept, and "../two.aac" climbs from /live/ to the root.
const std::string kBase = "http://radio.example:8000/live/listen.pls";

// The content type alone cannot settle the kind: video/x-ms-asf comes with both an ASX body and a
// [Reference] body. Nor can the #EXTM3U header, which plain M3U and HLS share; the #EXT-X- tags
// mark the HLS rows. HLS bodies are recognised but give no entries, because choosing from them is
// the work of ChooseHlsRendition.
TEST(PlaylistTest, RecognisesEachFormAsServersWriteIt) {
  // The rows also fix what is read out of each body. NumberOfEntries=99 with a single File1 gives
  // one entry, references inside comments are skipped, and entities are decoded: &#x3F; becomes
  // "?" and &#61; becomes "=". In XSPF a location outside the trackList is not an entry, space
  // around an address is trimmed, and an empty location adds nothing.
  const Case cases[] = {
      {"shoutcast pls",
       "[playlist]\nnumberofentries=2\nFile1=http://198.51.100.7:8010/\nTitle1=(#1 - 12/500) Radio\nLength1=-1\n"
       "File2=http://198.51.100.8:8010/;stream.mp3\nTitle2=(#2)\nLength2=-1\nVersion=2\n",
       "audio/x-scpls",
       kBase,
       EPlaylistKind::Pls,
       {"http://198.51.100.7:8010/", "http://198.51.100.8:8010/;stream.mp3"}},
      {"pls out of order, mixed-case keys, CRLF, spaces round '='",
       "[Playlist]\r\nFile2 = http://b.example/two\r\nFILE1=http://a.example/one\r\nNumberOfEntries=2\r\n",
       "",
       kBase,
       EPlaylistKind::Pls,
       {"http://a.example/one", "http://b.example/two"}},
      {"pls whose NumberOfEntries lies",
       "[playlist]\nNumberOfEntries=99\nFile1=http://a.example/x\n",
       "",
       kBase,
       EPlaylistKind::Pls,
       {"http://a.example/x"}},
      {"pls with a relative entry",
       "[playlist]\nFile1=stream.mp3\n",
       "",
       kBase,
       EPlaylistKind::Pls,
       {"http://radio.example:8000/live/stream.mp3"}},
      {"asx, mixed case, comments, entities",
       "<!-- generated -->\n<ASX version=\"3.0\">\n<Title>Radio</Title>\n<!-- <ref href=\"http://old.example/\"/> -->\n"
       "<Entry><REF HREF=\"mms://wm.example/live?a=1&amp;b=2\" /><Ref href='http://wm.example/alt'/></Entry>\n"
       "<entry><ref href = mmsh://wm.example/third /></entry></asx>",
       "video/x-ms-asf",
       kBase,
       EPlaylistKind::Asx,
       {"mms://wm.example/live?a=1&b=2", "http://wm.example/alt", "mmsh://wm.example/third"}},
      {"asx with an xml declaration and an entryref",
       "<?xml version=\"1.0\"?>\n<asx version=\"3.0\"><entryref href=\"more.asx\"/><reference/></asx>",
       "",
       "http://wm.example/dir/a.asx",
       EPlaylistKind::Asx,
       {"http://wm.example/dir/more.asx"}},
      {"asx with numeric references",
       "<asx><ref href=\"http://a.example/&#x3F;x&#61;1\"/></asx>",
       "",
       kBase,
       EPlaylistKind::Asx,
       {"http://a.example/?x=1"}},
      {"xspf with a declaration, namespaces, comments, entities and a relative track",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
       "<title>Radio</title><location>http://radio.example/about</location>\n<trackList>\n"
       "<!-- <track><location>http://old.example/</location></track> -->\n"
       "<track><title>One</title><location>\n  http://a.example/live?a=1&amp;b=2 </location></track>\n"
       "<track><location>two.mp3</location><image>http://a.example/x.png</image></track>\n"
       "<track><location/></track></trackList></playlist>",
       "application/xspf+xml",
       kBase,
       EPlaylistKind::Xspf,
       {"http://a.example/live?a=1&b=2", "http://radio.example:8000/live/two.mp3"}},
      {"media server [Reference]",
       "[Reference]\r\nRef1=http://wm.example/cnr1?MSWMExt=.asf\r\nRef2=http://10.0.0.5:80/cnr1?MSWMExt=.asf\r\n",
       "video/x-ms-asf",
       "http://wm.example/cnr1",
       EPlaylistKind::Reference,
       {"http://wm.example/cnr1?MSWMExt=.asf", "http://10.0.0.5:80/cnr1?MSWMExt=.asf"}},
      {"extended m3u with EXTINF, BOM and CRLF",
       "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Radio One\r\nhttp://a.example/one.mp3\r\n#EXTINF:-1,Two\r\n"
       "../two.aac\r\n",
       "audio/x-mpegurl",
       kBase,
       EPlaylistKind::M3u,
       {"http://a.example/one.mp3", "http://radio.example:8000/two.aac"}},
      {"headerless m3u of addresses",
       "http://a.example:8000/stream\n\nhttps://b.example/s\n",
       "text/plain",
       kBase,
       EPlaylistKind::M3u,
       {"http://a.example:8000/stream", "https://b.example/s"}},
      {"headerless m3u, relative, typed as one",
       "stream.mp3\n",
       "audio/mpegurl",
       kBase,
       EPlaylistKind::M3u,
       {"http://radio.example:8000/live/stream.mp3"}},
      {"lone CR line ends",
       "#EXTM3U\r#EXTINF:-1,x\rhttp://a.example/\r",
       "",
       kBase,
       EPlaylistKind::M3u,
       {"http://a.example/"}},
      {"hls master",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nchunklist_128.m3u8\n",
       "",
       kBase,
       EPlaylistKind::Hls,
       {}},
      {"hls media",
       "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:10.0,\nseg5.ts\n",
       "application/vnd.apple.mpegurl",
       kBase,
       EPlaylistKind::Hls,
       {}},
  };
  for (const Case& c : cases) Check(c);
}

// An address somewhere in the body is not enough. The HTML page, the "Server full" text and the
// RSS document each contain one, and each must still come out as None.
TEST(PlaylistTest, WhatIsNotAPlaylistStaysNone) {
  // The two binary rows pass their byte counts, 8 and 14, to the string constructor so that their
  // embedded zeros stay in the body.
  const Case cases[] = {
      {"mp3 frames", std::string("\xFF\xFB\x90\x64\x00\x00\x00\x00", 8), "audio/mpeg", kBase, EPlaylistKind::None, {}},
      {"ID3 then audio",
       std::string("ID3\x04\x00\x00\x00\x00\x00\x0aTIT2", 14),
       "audio/mpeg",
       kBase,
       EPlaylistKind::None,
       {}},
      {"html error page with a link line",
       "<html><body>\nhttp://a.example/\n</body></html>",
       "text/html",
       kBase,
       EPlaylistKind::None,
       {}},
      {"text that is not a list of addresses",
       "Server full\nhttp://a.example/\n",
       "text/plain",
       kBase,
       EPlaylistKind::None,
       {}},
      {"empty", "", "audio/x-mpegurl", kBase, EPlaylistKind::None, {}},
      {"xml that is not asx",
       "<?xml version=\"1.0\"?><rss><ref href=\"http://a.example/\"/></rss>",
       "",
       kBase,
       EPlaylistKind::None,
       {}},
  };
  for (const Case& c : cases) Check(c);
}

// Schemes are judged entry by entry: a refused entry disappears, while the kind stays and later
// entries are still read. Of the eight lines in the first row, two addresses survive, and the
// scheme written as HTTP comes back in lower case.
TEST(PlaylistTest, OnlyStreamingSchemesSurvive) {
  // The scheme that counts is the one after resolving: "x.mp3" is harmless text, but against a
  // file: base it becomes a file: address and is dropped. The control character row differs from
  // the others, as it expects None for the whole body and not merely a missing entry.
  const Case cases[] = {
      {"m3u of hostile schemes",
       "#EXTM3U\nfile:///etc/passwd\ndata:audio/mp3;base64,AAAA\njavascript:alert(1)\nrtsp://a.example/x\n"
       "HTTP://ok.example/a\nmmst://ok.example/b\nftp://a.example/c\n",
       "",
       kBase,
       EPlaylistKind::M3u,
       {"http://ok.example/a", "mmst://ok.example/b"}},
      {"pls pointing at a local file",
       "[playlist]\nFile1=file:///dev/zero\nFile2=/abs/path.mp3\n",
       "",
       "http://r.example/a/b.pls",
       EPlaylistKind::Pls,
       {"http://r.example/abs/path.mp3"}},
      {"relative entry against a base of a disallowed scheme",
       "[playlist]\nFile1=x.mp3\n",
       "",
       "file:///tmp/a.pls",
       EPlaylistKind::Pls,
       {}},
      {"control characters inside an entry",
       "[playlist]\nFile1=http://a.example/x\x01y\n",
       "",
       kBase,
       EPlaylistKind::None,
       {}},
      {"address without a host", "#EXTM3U\nhttp:///path\nhttp://\n", "", kBase, EPlaylistKind::M3u, {}},
      {"asx javascript href",
       "<asx><ref href=\"javascript:alert(1)\"/><ref href=\"mms://a.example/\"/></asx>",
       "",
       kBase,
       EPlaylistKind::Asx,
       {"mms://a.example/"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(PlaylistTest, RelativeEntriesResolveLikeBrowsersDo) {
  // The port, two directory levels and query each show up in the results: the port stays for
  // references on the same host, while token=1 never carries over.
  const std::string base = "http://r.example:81/a/b/list.m3u?token=1";
  const struct {
    // Four "../" from /a/b/ are more than the path has, and the surplus stops at the root.
    // "//other.example/s" takes only the scheme from the base, so port 81 is not carried along.
    // "?q=2" keeps list.m3u and replaces its query.
    const char* ref;
    // The form fit for a request: a space becomes %20 and a fragment is cut off.
    const char* want;
  } cases[] = {
      {"s.mp3", "http://r.example:81/a/b/s.mp3"},         {"./s.mp3", "http://r.example:81/a/b/s.mp3"},
      {"../../../../s.mp3", "http://r.example:81/s.mp3"}, {"/root/s.mp3", "http://r.example:81/root/s.mp3"},
      {"//other.example/s", "http://other.example/s"},    {"?q=2", "http://r.example:81/a/b/list.m3u?q=2"},
      {"dir/", "http://r.example:81/a/b/dir/"},           {"a b.mp3", "http://r.example:81/a/b/a%20b.mp3"},
      {"s.mp3#frag", "http://r.example:81/a/b/s.mp3"},
  };
  // The reference is streamed into the message because these rows have no name to trace.
  for (const auto& c : cases) EXPECT_EQ(player::ResolvePlaylistEntry(c.ref, base), c.want) << c.ref;
  EXPECT_EQ(player::ResolvePlaylistEntry("s.mp3", "not a url"), "");
}

// Station lists kept by listeners: each entry keeps the name its list gives it, "" when none.
TEST(PlaylistTest, EntriesKeepTheirNames) {
  // Has no columns for type or base, since the bodies hold absolute addresses and leave nothing to
  // resolve.
  struct Named {
    const char* name;
    std::string body;
    EPlaylistKind kind;
    // Parallel lists: titles[i] names entries[i], so both must have the same length even where a
    // name is missing.
    Entries entries, titles;
  };
  // The rows guard the pairing of name and address. An EXTINF name starts after the first comma,
  // so "Jazz, live" stays whole. The name of a refused entry must not slide on to the next
  // address. Pls names are matched by number, whether Title2 comes before File2 or Title1 after
  // File1.
  const Named cases[] = {
      {"m3u with EXTINF",
       "#EXTM3U\n#EXTINF:-1,Jazz, live\nhttp://a.example/j\nhttp://a.example/n\n#EXTINF:0,古典\n"
       "mms://b.example/c\n",
       EPlaylistKind::M3u,
       {"http://a.example/j", "http://a.example/n", "mms://b.example/c"},
       {"Jazz, live", "", "古典"}},
      {"m3u name of a dropped entry",
       "#EXTM3U\n#EXTINF:-1,Bad\nfile:///etc/passwd\nhttp://a.example/x\n",
       EPlaylistKind::M3u,
       {"http://a.example/x"},
       {""}},
      {"pls",
       "[playlist]\nTitle2=Second\nFile2=http://a.example/2\nFile1=http://a.example/1\nTitle1=First\n"
       "NumberOfEntries=2\n",
       EPlaylistKind::Pls,
       {"http://a.example/1", "http://a.example/2"},
       {"First", "Second"}},
      {"xspf",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
       "<trackList><track><title>Jazz &amp; Blues</title><location>http://a.example/j</location></track>"
       "<!-- <track><location>http://a.example/hidden</location></track> -->"
       "<track><location>javascript:alert(1)</location></track>"
       "<track><location>http://a.example/k?a=1&amp;b=2</location></track></trackList></playlist>",
       EPlaylistKind::Xspf,
       {"http://a.example/j", "http://a.example/k?a=1&b=2"},
       {"Jazz & Blues", ""}},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.name);
    const player::TPlaylist p = ParsePlaylist(c.body, "", "");
    EXPECT_STREQ(KindName(p.kind), KindName(c.kind));
    EXPECT_EQ(p.entries, c.entries);
    EXPECT_EQ(p.titles, c.titles);
  }
  // The list is left unclosed, and its root has neither an XML declaration nor a namespace; the
  // tracks must be read all the same.
  std::string many = "<playlist><trackList>";
  for (int i = 0; i < 200; ++i) many += "<track><location>http://a.example/</location></track>";
  // The 200 tracks share one address, so reaching the limit also shows that duplicates are kept as
  // separate entries.
  EXPECT_EQ(ParsePlaylist(many, "", "").entries.size(), player::kMaxPlaylistEntries);
}

TEST(PlaylistTest, BoundsHold) {
  // At most 64 entries, in order.
  std::string many = "#EXTM3U\n";
  // Numbered addresses show which entries were kept, not just how many.
  for (int i = 0; i < 200; ++i) many += "http://a.example/" + std::to_string(i) + "\n";
  const player::TPlaylist p = ParsePlaylist(many, "", kBase);
  // ASSERT, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(p.entries.size(), player::kMaxPlaylistEntries);
  EXPECT_EQ(p.entries.front(), "http://a.example/0");
  // Entry 64 carries number 63, counting from 0. This literal has to change together with
  // kMaxPlaylistEntries.
  EXPECT_EQ(p.entries.back(), "http://a.example/63");

  std::string manyPls = "[playlist]\n";
  // Written from File200 down to File1, so the limit is tried against numbers in falling order.
  // Only the count is checked, not which entries remain.
  for (int i = 200; i > 0; --i) manyPls += "File" + std::to_string(i) + "=http://a.example/" + std::to_string(i) + "\n";
  EXPECT_EQ(ParsePlaylist(manyPls, "", kBase).entries.size(), player::kMaxPlaylistEntries);

  std::string manyAsx = "<asx>";
  for (int i = 0; i < 200; ++i) manyAsx += "<ref href=\"http://a.example/\"/>";
  EXPECT_EQ(ParsePlaylist(manyAsx + "</asx>", "", kBase).entries.size(), player::kMaxPlaylistEntries);

  // A body one byte over the bound is not parsed; one at the bound is.
  std::string atBound = "#EXTM3U\nhttp://a.example/\n";
  // Pads to exactly kMaxPlaylistBytes: the text so far is 26 bytes, so the limit less 26 newlines
  // are added. Blank lines bring no entries, which leaves size as the only thing that differs
  // between the two calls below.
  atBound += std::string(player::kMaxPlaylistBytes - atBound.size(), '\n');
  EXPECT_EQ(ParsePlaylist(atBound, "", kBase).kind, EPlaylistKind::M3u);
  EXPECT_EQ(ParsePlaylist(atBound + "\n", "", kBase).kind, EPlaylistKind::None);

  // An over-long line or value is ignored whole, not cut into an address.
  const std::string longUrl = "http://a.example/" + std::string(player::kMaxPlaylistLine, 'x');
  // longUrl is 17 characters over kMaxPlaylistLine even before any key or tag around it. Each row
  // puts a short address after it, to show that parsing goes on past the ignored one.
  const Case cases[] = {
      {"long m3u line",
       "#EXTM3U\n" + longUrl + "\nhttp://b.example/\n",
       "",
       kBase,
       EPlaylistKind::M3u,
       {"http://b.example/"}},
      {"long pls value",
       "[playlist]\nFile1=" + longUrl + "\nFile2=http://b.example/\n",
       "",
       kBase,
       EPlaylistKind::Pls,
       {"http://b.example/"}},
      {"long asx href",
       "<asx><ref href=\"" + longUrl + "\"/><ref href=\"http://b.example/\"/></asx>",
       "",
       kBase,
       EPlaylistKind::Asx,
       {"http://b.example/"}},
  };
  for (const Case& c : cases) Check(c);
}

// The opening of the body settles the kind, so a damaged or empty remainder still reports Asx, Pls
// or Reference, with whatever entries could be read whole.
TEST(PlaylistTest, HostileShapesEndQuietly) {
  // Only a complete, known entity is decoded: "&amp" without its semicolon and "&bogus;" stay,
  // while the final "&amp;" becomes "&". In "x&#0;y" the reference stays undecoded, so its "#"
  // begins a fragment and the address ends at "x&". The huge pls number does not fit a signed
  // 64-bit integer, yet its entry is kept; "Filex" has no number and is not an entry.
  const Case cases[] = {
      {"unterminated comment", "<asx><!-- <ref href=\"http://a.example/\"/>", "", kBase, EPlaylistKind::Asx, {}},
      {"unterminated tag", "<asx><ref href=\"http://a.example/", "", kBase, EPlaylistKind::Asx, {}},
      {"unterminated quote", "<asx><ref href=\"http://a.example/ />", "", kBase, EPlaylistKind::Asx, {}},
      {"broken named entities stay as they stand",
       "<asx><ref href=\"http://a.example/?a=&amp&lt=1&bogus;&amp;\"/></asx>",
       "",
       kBase,
       EPlaylistKind::Asx,
       {"http://a.example/?a=&amp&lt=1&bogus;&"}},
      {"a numeric reference not decoded is a fragment mark",
       "<asx><ref href=\"http://a.example/x&#0;y&#99999999999;\"/><ref href=\"http://b.example/&#xZZ;\"/></asx>",
       "",
       kBase,
       EPlaylistKind::Asx,
       {"http://a.example/x&", "http://b.example/&"}},
      {"huge pls index",
       "[playlist]\nFile99999999999999999999=http://a.example/\n",
       "",
       kBase,
       EPlaylistKind::Pls,
       {"http://a.example/"}},
      {"pls keys without values",
       "[playlist]\nFile1\nFile2=\nFilex=http://a.example/\n",
       "",
       kBase,
       EPlaylistKind::Pls,
       {}},
      {"only a header", "[Reference]", "", kBase, EPlaylistKind::Reference, {}},
  };
  for (const Case& c : cases) Check(c);
}

// What the engine plays of an HLS master playlist: one audio rendition, chosen before any other
// fetch, and nothing at all from a master too big to be a station's.
TEST(PlaylistTest, AnHlsMasterYieldsOneAudioRendition) {
  // Variant addresses resolve beside master.m3u8, so "high.m3u8" is expected under /radio/.
  const std::string base = "http://cdn.example/radio/master.m3u8";
  std::string many = "#EXTM3U\n";
  // The "<=" makes one variant more than kMaxHlsVariants. With "<" the master would be within the
  // limit and the row expecting no choice would no longer test it.
  for (std::size_t i = 0; i <= player::kMaxHlsVariants; ++i)
    many += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(64000 + i) + ",CODECS=\"mp4a.40.2\"\nv" +
            std::to_string(i) + ".m3u8\n";
  struct {
    const char* name;
    std::string body;
    // Stays true when a master offers nothing playable, which tells that case apart from a media
    // playlist.
    bool master;
    // Bandwidth counts in opposite directions. Among audio-only variants the highest wins, so
    // 128000 beats 64000, and the 2000000 one is passed over for its avc1 video codec. Where no
    // variant is known to be audio-only, the lowest wins, 300000 over 3000000, unless an audio
    // rendition exists: then the DEFAULT=YES one is taken, even when listed second. The comma
    // inside the quoted NAME must not split the attributes.
    std::string url;
    // Seconds from EXT-X-TARGETDURATION in a media playlist, 0 for a master. The value 99999999999
    // is beyond a 32-bit int and must come out as the cap, not as a wrapped number.
    int target;
  } cases[] = {
      {"audio-only variants: the highest bandwidth",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\nlow.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nhigh.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.64001f,mp4a.40.2\"\nvideo.m3u8\n",
       true, "http://cdn.example/radio/high.m3u8", 0},
      {"video variants: their default audio rendition",
       "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en, alt\",URI=\"alt/a.m3u8\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"main\",DEFAULT=YES,URI=\"main/a.m3u8\"\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO=\"a\"\nv1.m3u8\n",
       true, "http://cdn.example/radio/main/a.m3u8", 0},
      {"video variants without renditions: the lowest bandwidth",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=3000000\nhd.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=300000\nsd.m3u8\n", true,
       "http://cdn.example/radio/sd.m3u8", 0},
      {"a variant without an address is skipped",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-STREAM-INF:BANDWIDTH=2\nhttps://other.example/b.m3u8\n", true,
       "https://other.example/b.m3u8", 0},
      {"no allowed scheme: no choice", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nfile:///etc/passwd\n", true, "", 0},
      {"more variants than any station has", many, true, "", 0},
      {"a media playlist is not a master",
       "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:6,\ns7.ts\n", false, "", 6},
      {"an absurd target duration is capped", "#EXTM3U\n#EXT-X-TARGETDURATION:99999999999\n#EXTINF:6,\ns.ts\n", false,
       "", player::kMaxHlsTargetSeconds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const player::THlsChoice choice = player::ChooseHlsRendition(c.body, base);
    // All three fields are checked without stopping, so one run shows whether the kind of
    // playlist, the choice or the duration went wrong.
    EXPECT_EQ(choice.master, c.master);
    EXPECT_EQ(choice.url, c.url);
    EXPECT_EQ(choice.targetSeconds, c.target);
  }
}

}  // namespace
