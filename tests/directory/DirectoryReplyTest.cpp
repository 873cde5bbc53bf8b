// Reading the directory's answers: the shapes it must have, the ones refused whole, and the text
// cleaned before anything shows it.
#include <gtest/gtest.h>

#include "directory/DirectoryReply.h"

using namespace directory;

namespace {

const char kId[] = "9617a958-0601-11e8-ae97-52543be04c81";

// Builds one station object that is valid on its own. The extra fields go in as raw JSON after a
// comma, so an empty argument has to add no comma either, or the object would not parse.
QByteArray Entry(const QByteArray& fields) {
  return "{\"stationuuid\":\"" + QByteArray(kId) + "\",\"name\":\"Jazz\",\"url_resolved\":\"http://a.example/s\"" +
         (fields.isEmpty() ? QByteArray() : "," + fields) + "}";
}

// The name becomes the suffix of the generated test, so it must be unique and an identifier; the
// body is pasted unquoted as an array element.
struct TRefused {
  const char* name;
  QByteArray body;
};

class RefusedAnswer : public ::testing::TestWithParam<TRefused> {};

TEST_P(RefusedAnswer, IsRefusedWhole) {
  // The bad element follows a good one, so a parser that merely skipped it would return one
  // station and fail here.
  EXPECT_FALSE(ParseStationList("[" + Entry({}) + "," + GetParam().body + "]").has_value());
}

// Most bodies are well-formed JSON with one wrong or absent field. Truncated is different: it
// breaks the syntax of the whole array.
INSTANTIATE_TEST_SUITE_P(
    Reply, RefusedAnswer,
    ::testing::Values(TRefused{"NotAnObject", "42"}, TRefused{"NameNumber", Entry({}).replace("\"Jazz\"", "7")},
                      TRefused{"IdMissing", "{\"name\":\"x\",\"url\":\"http://a.example/\"}"},
                      TRefused{"IdNotUuid", Entry({}).replace(kId, "../../etc/passwd")},
                      TRefused{"UrlObject", "{\"stationuuid\":\"" + QByteArray(kId) + "\",\"name\":\"x\",\"url\":{}}"},
                      TRefused{"NoAddress", "{\"stationuuid\":\"" + QByteArray(kId) + "\",\"name\":\"x\"}"},
                      TRefused{"BitrateString", Entry("\"bitrate\":\"128\"")},
                      TRefused{"BitrateNegative", Entry("\"bitrate\":-1")},
                      TRefused{"CountryArray", Entry("\"country\":[\"AT\"]")},
                      TRefused{"CodecBool", Entry("\"codec\":true")}, TRefused{"Truncated", "{\"stationuuid\":"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reply, RefusesWhatIsNotAnArrayOfStations) {
  for (const QByteArray& body : {QByteArray(), QByteArray("<html></html>"), QByteArray("{\"stations\":[]}"),
                                 QByteArray("\"x\""), QByteArray("[") + Entry({})})
    EXPECT_FALSE(ParseStationList(body).has_value()) << body.toStdString();
  // An empty array is a valid answer with no stations, unlike the refusals above. The ASSERT
  // guards the dereference on the next line.
  ASSERT_TRUE(ParseStationList("[]").has_value());
  EXPECT_TRUE(ParseStationList("[]")->isEmpty());
}

TEST(Reply, ReadsStationsAndLeavesOutWhatCannotPlay) {
  // Of these four entries the second has an rtmp address and the fourth a name that is empty once
  // cleaned, so two remain. The unknown votes and tags do no harm.
  const QByteArray body =
      "[" + Entry("\"country\":\"Austria\",\"codec\":\"MP3\",\"bitrate\":128,\"votes\":3,\"tags\":\"jazz\"") + "," +
      Entry({}).replace("http://a.example/s", "rtmp://a.example/live") + "," +
      Entry("\"url\":\"http://b.example/pls\"")
          .replace("\"url_resolved\":\"http://a.example/s\"", "\"url_resolved\":\"\"") +
      "," + Entry({}).replace("\"Jazz\"", "\"\\u202e\\u0007 \"") + "]";
  const auto stations = ParseStationList(body);
  ASSERT_TRUE(stations.has_value());
  ASSERT_EQ(stations->size(), 2);
  EXPECT_EQ(stations->at(0),
            (TDirectoryStation{QString::fromLatin1(kId), QStringLiteral("Jazz"), QStringLiteral("http://a.example/s"),
                               QStringLiteral("Austria"), QStringLiteral("MP3"), 128}));
  // An empty resolved address falls back to the one the station was added with.
  EXPECT_EQ(stations->at(1).url, QStringLiteral("http://b.example/pls"));
}

TEST(Reply, KeepsAtMostAHundredAndLooksNoFurther) {
  QByteArray body = "[";
  // All 150 entries share one id, so the count also shows that duplicates are not merged. Each
  // ends in a comma, which the closing 1 needs to keep the array well-formed.
  for (int i = 0; i < 150; ++i) body += Entry({}) + ",";
  body += "1]";  // a wrong entry past the hundredth is never read
  const auto stations = ParseStationList(body);
  ASSERT_TRUE(stations.has_value());
  EXPECT_EQ(stations->size(), kMaxShownStations);
}

TEST(Reply, PlainTextDropsControlsAndBidiMarksAndIsBounded) {
  // Line breaks are removed, not turned into spaces, which is why "Jazz" and "FM" end up joined.
  EXPECT_EQ(PlainText(QStringLiteral("\u202eevil\u202c Jazz\n\u0007\u2066FM\u2069\r\u200f")),
            QStringLiteral("evil JazzFM"));
  EXPECT_EQ(PlainText(QStringLiteral("  电台\u2028一  ")), QStringLiteral("电台一"));
  EXPECT_EQ(PlainText(QString(5000, QLatin1Char('x'))).size(), kMaxShownText);
  // Counted as QString counts, and a character outside the basic plane is never cut in half.
  EXPECT_EQ(PlainText(QStringLiteral("\U0001F3B5abc"), 3), QStringLiteral("\U0001F3B5a"));
  // One unit is left after the "a" but the note needs two, so the result is shorter than the
  // limit.
  EXPECT_EQ(PlainText(QStringLiteral("a\U0001F3B5bc"), 2), QStringLiteral("a"));
}

TEST(Reply, StationIds) {
  EXPECT_TRUE(IsStationId(QString::fromLatin1(kId)));
  // The third id starts with a valid one, so matching a prefix is not enough.
  for (const char* bad :
       {"", "9617a958", "9617a958-0601-11e8-ae97-52543be04c81/../x", "zz17a958-0601-11e8-ae97-52543be04c81"})
    EXPECT_FALSE(IsStationId(QString::fromLatin1(bad))) << bad;
}

}  // namespace
