#include <QStandardPaths>

#include "app/Mpris.h"
#include "app/Velnor.h"

int main(int argc, char** argv) {
  app::KeepBusFromAutolaunching();
  app::TVelnorOptions options;
  options.OnFormCreated = [](app::TForm1& form) { app::PublishMediaControls(form); };
  options.SingleInstance = true;
  // The listener's station edits, in the XDG configuration directory; read only if they exist.
  options.Form.StationsFile =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velnor/stations.ini");
  // The choices beyond the stations live beside them; the titles heard with the user's data.
  options.Form.SettingsFile =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velnor/settings.json");
  options.Form.HistoryFile =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/velnor/history.json");
  return app::RunVelnor(argc, argv, options);
}
