/*
 * Runs a directory search from five text fields and lets the listener play or take one of the
 * stations found. Search empties the list and hands the client a callback; ShowResult later fills
 * results_ and stations_ in the same order, so a row's index in the tree is its index in the list.
 * Current relies on that match, and Take and Preview both go through it. Keys reach these methods
 * through one event filter on the fields and the tree, the mouse through the buttons.
 */
#include "app/DirectoryDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "directory/DirectoryReply.h"
#include "stations/StationBook.h"

namespace app {
namespace {

QLineEdit* Field(QWidget* parent, const char* objectName, const QString& accessibleName, const QString& text = {}) {
  auto* field = new QLineEdit(text, parent);
  field->setObjectName(QString::fromLatin1(objectName));
  field->setAccessibleName(accessibleName);
  field->setMaxLength(200);
  return field;
}

bool IsReturn(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

}  // namespace

TDirectoryDialog::TDirectoryDialog(QWidget* parent, int row, const QString& name, directory::TDirectoryClient& client,
                                   TPreview preview)
    : QDialog(parent), client_(client), preview_(std::move(preview)) {
  setObjectName(QStringLiteral("DirectoryDialog"));
  setWindowTitle(QStringLiteral("从电台目录选择电台 %1").arg(row + 1));
  query_ = Field(this, "DirectoryQuery", QStringLiteral("电台名称"), name);
  // Selected text gives way to the first character typed, so another name needs no deleting.
  query_->selectAll();
  country_ = Field(this, "DirectoryCountry", QStringLiteral("国家"));
  language_ = Field(this, "DirectoryLanguage", QStringLiteral("语言"));
  tag_ = Field(this, "DirectoryTag", QStringLiteral("标签"));
  codec_ = Field(this, "DirectoryCodec", QStringLiteral("编码"));
  for (QLineEdit* f : {query_, country_, language_, tag_, codec_}) f->installEventFilter(this);

  results_ = new QTreeWidget(this);
  results_->setObjectName(QStringLiteral("DirectoryResults"));
  results_->setAccessibleName(QStringLiteral("搜索结果"));
  results_->setRootIsDecorated(false);
  results_->setUniformRowHeights(true);
  results_->setHeaderLabels(
      {QStringLiteral("名称"), QStringLiteral("国家"), QStringLiteral("编码"), QStringLiteral("比特率")});
  results_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  results_->header()->setStretchLastSection(false);
  results_->setMinimumSize(520, 260);
  results_->installEventFilter(this);

  status_ = new QLabel(QStringLiteral("按回车键搜索；按向下键进入结果，回车保存并播放，空格试听，Esc 取消。"), this);
  status_->setObjectName(QStringLiteral("DirectoryStatus"));
  status_->setAccessibleName(QStringLiteral("状态"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);

  auto* filters = new QHBoxLayout;
  const auto addFilter = [this, filters](const QString& label, QLineEdit* field) {
    auto* l = new QLabel(label, this);
    l->setBuddy(field);
    filters->addWidget(l);
    filters->addWidget(field);
  };
  addFilter(QStringLiteral("国家(&C)："), country_);
  addFilter(QStringLiteral("语言(&L)："), language_);
  addFilter(QStringLiteral("标签(&T)："), tag_);
  addFilter(QStringLiteral("编码(&O)："), codec_);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("名称(&N)："), query_);

  auto* buttons = new QDialogButtonBox(this);
  auto* take = buttons->addButton(QStringLiteral("保存并播放(&S)"), QDialogButtonBox::AcceptRole);
  auto* listen = buttons->addButton(QStringLiteral("试听(&P)"), QDialogButtonBox::ActionRole);
  auto* close = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  // Return belongs to the field and the list, never to a default button.
  for (QPushButton* b : {take, listen, close}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  connect(take, &QPushButton::clicked, this, &TDirectoryDialog::Take);
  connect(listen, &QPushButton::clicked, this, &TDirectoryDialog::Preview);
  connect(close, &QPushButton::clicked, this, &TDirectoryDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(filters);
  layout->addWidget(results_);
  layout->addWidget(status_);
  layout->addWidget(buttons);
  query_->setFocus();
}

// The search callback holds this, and client_ is only a reference that can outlive the dialog, so
// a search still under way must be dropped before the members go.
TDirectoryDialog::~TDirectoryDialog() { client_.CancelSearch(); }

void TDirectoryDialog::Search() {
  // Both are emptied together: a row left without its station, or the reverse, would break the
  // index match while the answer is awaited.
  results_->clear();
  stations_.clear();
  status_->setText(QStringLiteral("正在搜索..."));
  client_.Search({query_->text(), country_->text(), language_->text(), tag_->text(), codec_->text()},
                 [this](const directory::TDirectoryResult& result) { ShowResult(result); });
}

void TDirectoryDialog::ShowResult(const directory::TDirectoryResult& result) {
  if (!result.ok) {
    status_->setText(result.error);
    return;
  }
  stations_ = result.stations;
  for (const directory::TDirectoryStation& s : stations_) {
    // Plain text in every column: a name is never read as markup.
    auto* item = new QTreeWidgetItem(results_);
    item->setText(0, s.name);
    item->setText(1, s.country);
    item->setText(2, s.codec);
    // A bitrate of 0 or less leaves the cell blank; 128 reads 128 kbit/s.
    item->setText(3, s.bitrate > 0 ? QStringLiteral("%1 kbit/s").arg(s.bitrate) : QString());
  }
  status_->setText(stations_.isEmpty() ? QStringLiteral("没有找到电台。")
                                       : QStringLiteral("找到%1个电台。按向下键进入结果。").arg(stations_.size()));
}

// Gives nullptr when no row is current, as the index is then -1. The pointer goes into stations_,
// so it holds only until the next search or result changes that list.
const directory::TDirectoryStation* TDirectoryDialog::Current() const {
  const int i = results_->indexOfTopLevelItem(results_->currentItem());
  return i >= 0 && i < stations_.size() ? &stations_[i] : nullptr;
}

void TDirectoryDialog::Take() {
  const directory::TDirectoryStation* s = Current();
  if (!s) return;
  // Copied whole, because the pointer ends with the list; the name is then cut in the copy only,
  // and stations_ keeps the full one.
  chosen_ = *s;
  chosen_.name = directory::PlainText(s->name, player::kMaxStationNameLength);
  accept();
}

void TDirectoryDialog::Preview() {
  const directory::TDirectoryStation* s = Current();
  if (!s || !preview_) return;
  // Stays set for the life of the dialog, even when a station is taken or the dialog is cancelled
  // afterwards.
  previewed_ = true;
  preview_(*s);
}

bool TDirectoryDialog::eventFilter(QObject* watched, QEvent* event) {
  // For key presses, true swallows the key and false lets the watched widget handle it as usual,
  // so letters still reach the fields and the arrows still move in the tree.
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (watched == results_) {
    if (IsReturn(key)) {
      Take();
      return true;
    }
    if (key->key() == Qt::Key_Space) {
      Preview();
      return true;
    }
    // The index is 0 on the first row and -1 with none current; from either, Up returns to the
    // name field. From row 3 it is left to the tree.
    if (key->key() == Qt::Key_Up && results_->indexOfTopLevelItem(results_->currentItem()) <= 0) {
      query_->setFocus();
      return true;
    }
    return false;
  }
  if (IsReturn(key)) {
    Search();
    return true;
  }
  // With no results Down stays with the field. A current row is kept, so coming back to the list
  // finds the place left before.
  if (key->key() == Qt::Key_Down && results_->topLevelItemCount() > 0) {
    results_->setFocus();
    if (!results_->currentItem()) results_->setCurrentItem(results_->topLevelItem(0));
    return true;
  }
  return false;
}

}  // namespace app
