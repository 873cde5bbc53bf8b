#pragma once
// Choosing a row's station from the open directory, by keyboard alone: the search field has focus
// with the row's name in it and Return searches; Down goes into the results; there Return takes the
// station and Space plays it without taking it; Escape closes. The directory is asked in the
// background: the dialog never waits for it, and a new search drops the one under way.

#include <QDialog>
#include <functional>

#include "directory/DirectoryClient.h"

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace app {

class TDirectoryDialog : public QDialog {
 public:
  using TPreview = std::function<void(const directory::TDirectoryStation&)>;

  // preview plays a station without taking it.
  TDirectoryDialog(QWidget* parent, int row, const QString& name, directory::TDirectoryClient& client,
                   TPreview preview);
  ~TDirectoryDialog() override;

  // The station taken, its name cut to a preset's length; only meaningful once accepted.
  directory::TDirectoryStation Chosen() const { return chosen_; }
  // Whether a station was played without being taken, so that what played before must come back.
  bool Previewed() const { return previewed_; }

  void Search();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowResult(const directory::TDirectoryResult& result);
  const directory::TDirectoryStation* Current() const;
  void Take();
  void Preview();

  directory::TDirectoryClient& client_;
  TPreview preview_;
  QLineEdit* query_;
  QLineEdit* country_;
  QLineEdit* language_;
  QLineEdit* tag_;
  QLineEdit* codec_;
  QTreeWidget* results_;
  QLabel* status_;
  QList<directory::TDirectoryStation> stations_;
  directory::TDirectoryStation chosen_;
  bool previewed_ = false;
};

}  // namespace app
