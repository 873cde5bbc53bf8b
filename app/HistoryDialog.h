#pragma once
// The titles heard, newest first, in a plain table the keyboard and a screen reader can walk; the
// chosen rows are copied with the copy key or the "复制" button.

#include <QDialog>

#include "app/History.h"

class QTableWidget;

namespace app {

class THistoryDialog : public QDialog {
 public:
  THistoryDialog(QWidget* parent, const THistory& history);
  // The chosen rows as lines of "time<TAB>station<TAB>title", top to bottom; all rows if none is chosen.
  QString SelectedText() const;
  void CopySelection() const;
  QTableWidget* Table() const { return table_; }

 private:
  QTableWidget* table_;
};

}  // namespace app
