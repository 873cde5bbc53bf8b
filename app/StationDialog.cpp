/*
 * A modal form for one station's name and address that closes with OK only once both pass the
 * station checks. EditStation runs it and hands back the trimmed texts, or nothing when the
 * listener cancels; storing the edit is left to the caller.
 */
#include "app/StationDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

TStationDialog::TStationDialog(QWidget* parent, int row, const player::TStationEdit& current) : QDialog(parent) {
  setObjectName(QStringLiteral("StationDialog"));
  // Rows count from 0, the title from 1: row 0 is shown as station 1.
  setWindowTitle(QStringLiteral("编辑电台 %1").arg(row + 1));
  name_ = new QLineEdit(current.name, this);
  name_->setObjectName(QStringLiteral("StationName"));
  // Longer names are let in so that the dialog can say why they are refused, instead of the field
  // silently swallowing keys.
  name_->setMaxLength(player::kMaxStationNameLength * 4);
  url_ = new QLineEdit(current.url, this);
  url_->setObjectName(QStringLiteral("StationAddress"));
  url_->setMinimumWidth(320);
  url_->setPlaceholderText(QStringLiteral("http://、https://、mms://、mmsh:// 或 mmst://"));
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("StationProblem"));
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #c00000;"));
  problem_->hide();

  // Made without a parent; addLayout below hands it to the dialog's own layout.
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("名称(&N)："), name_);
  form->addRow(QStringLiteral("地址(&A)："), url_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  // The OK button leads to the accept() override here, which may refuse and keep the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &TStationDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TStationDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
}

player::TStationEdit TStationDialog::Result() const { return {name_->text().trimmed(), url_->text().trimmed()}; }

// Checks the same trimmed texts that Result() returns, so what passed here is what the caller
// gets. The name comes first and the address is looked at only when the name is fine, so one
// problem is shown at a time and the focus lands in the field it belongs to.
void TStationDialog::accept() {
  const player::TStationEdit edit = Result();
  QString problem = player::StationNameProblem(edit.name);
  QLineEdit* field = name_;
  if (problem.isEmpty()) {
    problem = player::StreamAddressProblem(edit.url);
    field = url_;
  }
  if (!problem.isEmpty()) {
    problem_->setText(problem);
    problem_->show();
    field->setFocus();
    field->selectAll();
    return;
  }
  // Only the base class closes the dialog and makes exec() return Accepted.
  QDialog::accept();
}

std::optional<player::TStationEdit> EditStation(QWidget* parent, int row, const player::TStationEdit& current) {
  TStationDialog dialog(parent, row, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Result();
}

}  // namespace app
