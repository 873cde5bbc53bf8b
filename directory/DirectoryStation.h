#pragma once
// One station as the open directory lists it, and what a search asks for.

#include <QList>
#include <QString>

namespace directory {

struct TDirectoryStation {
  QString id;  // the directory's station id (its "stationuuid")
  QString name;
  QString url;  // the stream address, playlists and redirects already resolved by the directory
  QString country;
  QString codec;
  int bitrate = 0;  // kbit/s, 0 when unknown
  bool operator==(const TDirectoryStation&) const = default;
};

// Empty fields are left out of the request.
struct TDirectoryQuery {
  QString name;
  QString country;
  QString language;
  QString tag;
  QString codec;
};

struct TDirectoryResult {
  bool ok = false;
  QString error;  // a sentence for the listener when !ok
  QList<TDirectoryStation> stations;
};

}  // namespace directory
