#pragma once
// The listener's choices beyond the stations: kept in one small file beside the station edits,
// replaced whole at each change so that it is never half written.

#include <QString>

namespace app {

struct TSettingsValues {
  bool notifications = false;  // a desktop notification at each title change
  QString recordingFolder;     // empty until the listener chooses one
  bool operator==(const TSettingsValues&) const = default;
};

class TSettings {
 public:
  // An empty path keeps the choices for this run only.
  explicit TSettings(QString path);
  // A missing or unreadable file gives the defaults.
  void Load();
  const TSettingsValues& Values() const { return values_; }
  // Keeps `values` and writes the file; false when it could not be written (the old file stays).
  bool Set(const TSettingsValues& values);

 private:
  QString path_;
  TSettingsValues values_;
};

}  // namespace app
