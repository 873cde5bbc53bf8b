#pragma once
// The station table as the listener sees it: the ten presets, with the rows the listener has edited
// laid over them. The built-in table never changes; an edit replaces a row's name (list caption and
// display name alike) and its stream address, and restoring the row drops the edit. A row chosen
// from the open directory also keeps the directory's id of its station (key "uuid", absent
// otherwise, so files written before there were ids read as they did).
//
// Edits are kept in a small INI file of our own, written whole through QSaveFile, so a crash or a
// full disk leaves the previous file, never half a file. The file exists only while there are edits.

#include <QString>
#include <array>
#include <optional>
#include <string>

#include "stations/Stations.h"

namespace player {

struct TStationEdit {
  QString name;
  QString url;
  // The open directory's id of the station, when it was chosen from there; empty otherwise.
  QString stationId = {};
  bool operator==(const TStationEdit&) const = default;
};

inline constexpr int kMaxStationNameLength = 32;  // characters
inline constexpr int kMaxStreamAddressBytes = 2048;

// Why a name or a stream address cannot be taken, as a sentence for the listener; empty when it can.
QString StationNameProblem(const QString& name);
QString StreamAddressProblem(const QString& url);
// Whether id has the form of a directory station id (a UUID); empty is not.
bool IsDirectoryStationId(const QString& id);

class TStationBook {
 public:
  // path empty: edits live for this run only and nothing is read or written.
  explicit TStationBook(QString path = {});

  // Reads the file, if there is one. A file that cannot be read or is not exactly what Save writes
  // leaves the presets as built; it is renamed aside (kept, never overwritten) and the returned
  // sentence tells the listener so. Empty when all is well (no file is well too).
  QString Load();

  // Row index 0..9, list order.
  QString ListCaption(int index) const;
  QString DisplayName(int index) const;
  std::string TrayHint(int index) const;
  std::u16string URL(int index) const;
  std::optional<TStationEdit> Edit(int index) const { return edits_.at(static_cast<std::size_t>(index)); }
  bool HasEdits() const;

  // Both return a sentence when the change could not be saved (it still holds for this run), else
  // empty. A valid edit is assumed: callers check it with the Problem functions first.
  QString SetEdit(int index, const TStationEdit& edit);
  QString Restore(int index);

  QString Path() const { return path_; }
  // Where Load put a broken file; empty when it moved none.
  QString SetAside() const { return setAside_; }

 private:
  QString Save();

  QString path_;
  QString setAside_;
  bool saveRefused_ = false;  // a broken file could not be moved aside: never write over it
  std::array<std::optional<TStationEdit>, kStationCount> edits_{};
};

}  // namespace player
