#pragma once
// The dialog that replaces a preset station with one of the listener's own: a name and a stream
// address, both checked before the dialog lets go; a refusal is said in the dialog itself.

#include <QDialog>
#include <optional>

#include "stations/StationBook.h"

class QLabel;
class QLineEdit;

namespace app {

class TStationDialog : public QDialog {
 public:
  // current: what the row shows now (its edit, or the preset's name and address).
  TStationDialog(QWidget* parent, int row, const player::TStationEdit& current);

  // The accepted name and address, trimmed; only meaningful after the dialog was accepted.
  player::TStationEdit Result() const;

  void accept() override;

 private:
  QLineEdit* name_;
  QLineEdit* url_;
  QLabel* problem_;
};

// Runs the dialog modally; the accepted edit, or nothing when the listener cancelled.
std::optional<player::TStationEdit> EditStation(QWidget* parent, int row, const player::TStationEdit& current);

}  // namespace app
