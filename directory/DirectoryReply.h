#pragma once
// Reading the directory's answers. The directory is a stranger on the network: every answer is
// checked against the shape it must have, and any other shape is refused whole, so that nothing
// half-read is shown or saved.

#include <QByteArray>
#include <QString>
#include <optional>

#include "directory/DirectoryStation.h"

namespace directory {

inline constexpr int kMaxShownStations = 100;
inline constexpr int kMaxShownText = 200;  // UTF-16 units of a name, country or codec, as QString counts

// The text with control characters, line and paragraph separators and bidirectional overrides,
// embeddings and isolates removed, spaces at the ends trimmed, cut to at most maxChars UTF-16 units
// (QString's count, which the presets' length limit uses) without cutting a character in two.
QString PlainText(const QString& text, int maxChars = kMaxShownText);

// A directory station id: 36 characters of hexadecimal digits and dashes in the UUID pattern.
bool IsStationId(const QString& id);

// A JSON array of station objects. Nothing when the body is not JSON, not an array, or an entry
// has a field of the wrong type or lacks its id, name or address. Entries whose address the player
// cannot play, or whose name is empty once cleaned, are left out; at most kMaxShownStations are kept
// and the rest are not looked at.
std::optional<QList<TDirectoryStation>> ParseStationList(const QByteArray& body);

}  // namespace directory
