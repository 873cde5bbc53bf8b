#pragma once
// The ten presets as a station list file, out and in: M3U with #EXTINF names or PLS going out;
// whatever the engine's playlist reader takes (M3U, PLS, XSPF, ASX) coming in.

#include <QByteArray>
#include <QString>
#include <vector>

#include "stations/StationBook.h"

namespace app {

inline constexpr qint64 kMaxStationListBytes = 64 * 1024;

// The presets as the listener sees them, in list order. PLS when path ends in ".pls", else M3U.
QByteArray WriteStationList(const player::TStationBook& book, const QString& path);

struct TStationListRead {
  std::vector<player::TStationEdit> stations;  // at most kStationCount, in the file's order
  int skipped = 0;                             // playable entries past the tenth
  QString problem;                             // why nothing could be read; empty when read
};

// Each entry's name is its list's, as plain text cut to a preset's length, or else its server's
// name. Entries the player cannot play are left out.
TStationListRead ReadStationList(const QByteArray& body);

}  // namespace app
