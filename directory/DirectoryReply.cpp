/*
 * Turns a directory server's JSON answer into stations fit to show and play. It separates two
 * kinds of bad data: an entry of the wrong shape rejects the whole answer, while a well-formed
 * entry whose name or address turns out unusable is only skipped. Displayed text passes through
 * one filter that strips control and reordering characters and bounds its length.
 */
#include "directory/DirectoryReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "stations/StationBook.h"

namespace directory {
namespace {

// Marks that reorder what follows them on screen: a name carrying them could make the list say
// something other than what the directory sent.
bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A string field: absent is an empty string; anything but a string is a wrong answer.
bool ReadString(const QJsonObject& o, const char* key, QString* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) {
    out->clear();
    return true;
  }
  if (!v.isString()) return false;
  *out = v.toString();
  return true;
}

}  // namespace

QString PlainText(const QString& text, int maxChars) {
  QString out;
  out.reserve(std::min<qsizetype>(text.size(), maxChars * 2));
  for (const char32_t c : text.toUcs4()) {
    // The limit counts UTF-16 units, and a surrogate pair is never split: at 15 of 16 units, a
    // character needing two ends the text.
    if (out.size() + (QChar::requiresSurrogates(c) ? 2 : 1) > maxChars) break;
    const auto category = QChar::category(c);
    // Dropped characters leave no space behind, so "a", newline, "b" becomes "ab".
    if (category == QChar::Other_Control || category == QChar::Other_Surrogate || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator || IsBidiControl(c))
      continue;
    if (QChar::requiresSurrogates(c)) {
      out += QChar(QChar::highSurrogate(c));
      out += QChar(QChar::lowSurrogate(c));
    } else {
      out += QChar(static_cast<char16_t>(c));
    }
  }
  return out.trimmed();
}

bool IsStationId(const QString& id) { return player::IsDirectoryStationId(id); }

// No value means the answer was malformed; an empty list is a valid answer with no stations.
std::optional<QList<TDirectoryStation>> ParseStationList(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  const QJsonArray array = doc.array();
  QList<TDirectoryStation> stations;
  // Skipped entries do not count towards the cap, and entries after it is reached are not checked
  // at all.
  for (qsizetype i = 0; i < array.size() && stations.size() < kMaxShownStations; ++i) {
    const QJsonValue entry = array.at(i);
    if (!entry.isObject()) return std::nullopt;
    const QJsonObject o = entry.toObject();
    TDirectoryStation s;
    QString name, resolved, url;
    if (!ReadString(o, "stationuuid", &s.id) || !ReadString(o, "name", &name) ||
        !ReadString(o, "url_resolved", &resolved) || !ReadString(o, "url", &url) ||
        !ReadString(o, "country", &s.country) || !ReadString(o, "codec", &s.codec))
      return std::nullopt;
    const QJsonValue bitrate = o.value(QLatin1String("bitrate"));
    if (!bitrate.isUndefined() && !bitrate.isNull()) {
      // A bitrate that is not a number becomes -1, so the range check rejects it too. The upper
      // bound keeps the cast within int, and fractions are cut: 128.7 gives 128.
      const double b = bitrate.isDouble() ? bitrate.toDouble() : -1;
      if (b < 0 || b > 1e6) return std::nullopt;
      s.bitrate = static_cast<int>(b);
    }
    if (!IsStationId(s.id) || name.isEmpty() || (resolved.isEmpty() && url.isEmpty())) return std::nullopt;
    s.id = s.id.toLower();
    s.name = PlainText(name);
    s.country = PlainText(s.country);
    s.codec = PlainText(s.codec, 16);
    s.url = (resolved.isEmpty() ? url : resolved).trimmed();
    // A name made only of control characters passes the check above but is empty once filtered, so
    // it is caught here.
    if (s.name.isEmpty() || !player::StreamAddressProblem(s.url).isEmpty()) continue;
    stations.append(s);
  }
  return stations;
}

}  // namespace directory
