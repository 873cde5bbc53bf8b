/*
 * Copies the history into a table once, when built, and turns chosen rows into tab-separated text
 * for the clipboard. The table is a snapshot: titles heard while the dialog is open do not appear
 * in it. The copy key and the copy button end in the same CopySelection, which takes its text from
 * SelectedText.
 */
#include "app/HistoryDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace app {

THistoryDialog::THistoryDialog(QWidget* parent, const THistory& history) : QDialog(parent) {
  setObjectName(QStringLiteral("HistoryDialog"));
  setWindowTitle(QStringLiteral("最近播放"));
  const auto& entries = history.Entries();
  table_ = new QTableWidget(static_cast<int>(entries.size()), 3, this);
  table_->setObjectName(QStringLiteral("HistoryTable"));
  table_->setAccessibleName(QStringLiteral("最近播放的歌曲"));
  table_->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("电台"), QStringLiteral("歌名")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setTabKeyNavigation(false);  // Tab leaves the table for the buttons
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  int row = 0;
  // Entries runs oldest first, so walking it backwards puts the newest in row 0. Each row gets an
  // item in all three columns, which SelectedText counts on.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it, ++row) {
    const QString when = QDateTime::fromSecsSinceEpoch(it->time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    table_->setItem(row, 0, new QTableWidgetItem(when));
    table_->setItem(row, 1, new QTableWidgetItem(it->station));
    table_->setItem(row, 2, new QTableWidgetItem(it->title));
  }
  table_->resizeColumnsToContents();
  // Gives the keyboard a row to start from. Since rows are selected whole, this also selects the
  // newest, so a copy made at once takes that row alone.
  if (row > 0) table_->setCurrentCell(0, 0);
  auto* copyKey = new QAction(table_);
  copyKey->setShortcut(QKeySequence::Copy);
  // The key works only while the table itself has focus.
  copyKey->setShortcutContext(Qt::WidgetShortcut);
  connect(copyKey, &QAction::triggered, this, [this] { CopySelection(); });
  table_->addAction(copyKey);

  auto* empty = new QLabel(QStringLiteral("还没有播放记录。"), this);
  empty->setVisible(row == 0);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* copy = buttons->addButton(QStringLiteral("复制(&C)"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("HistoryCopy"));
  copy->setAccessibleDescription(QStringLiteral("复制选中的记录；未选中时复制全部"));
  copy->setAutoDefault(false);
  connect(copy, &QPushButton::clicked, this, [this] { CopySelection(); });
  QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("HistoryClose"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(empty);
  layout->addWidget(table_);
  layout->addWidget(buttons);
  resize(560, 380);
}

QString THistoryDialog::SelectedText() const {
  QList<int> rows;
  for (const QModelIndex& i : table_->selectionModel()->selectedRows()) rows.push_back(i.row());
  // No selection means the whole table; an empty table then gives an empty string.
  if (rows.isEmpty())
    for (int r = 0; r < table_->rowCount(); ++r) rows.push_back(r);
  // Selected rows come in no promised order; sorted, picking row 4 and then row 1 still copies row
  // 1 first.
  std::sort(rows.begin(), rows.end());
  QStringList lines;
  for (int r : rows)
    lines.push_back(table_->item(r, 0)->text() + u'\t' + table_->item(r, 1)->text() + u'\t' +
                    table_->item(r, 2)->text());
  return lines.join(u'\n');
}

void THistoryDialog::CopySelection() const { QApplication::clipboard()->setText(SelectedText()); }

}  // namespace app
