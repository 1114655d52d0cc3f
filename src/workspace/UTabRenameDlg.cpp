/*
 * Builds a modal dialog that shows a tab's current caption and an edit field for the new one.
 * Execute fills both from the given name, runs the dialog and returns FConfirmed, which only the
 * OK button sets to true. The caller reads NewName afterwards. The starting size is scaled to the
 * screen.
 */
#include "workspace/UTabRenameDlg.h"
#include "workspace/UScreenScale.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TTabRenameDlg::TTabRenameDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TabRenameDlg"));
  setWindowTitle(QStringLiteral("Rename Tab Name"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* lblCurrent = new QLabel(QStringLiteral("Current Tab name: "), this);
  auto* lblNew = new QLabel(QStringLiteral("New Tab name: "), this);
  lblCurrentName = new QLabel(this);
  lblCurrentName->setObjectName(QStringLiteral("lblCurrentName"));
  // A caption is shown as it is, never as markup.
  lblCurrentName->setTextFormat(Qt::PlainText);
  edtNewName = new QLineEdit(this);
  edtNewName->setObjectName(QStringLiteral("edtNewName"));
  lblNew->setBuddy(edtNewName);

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  // As the default button, OK is clicked when Enter is pressed in the edit field.
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(OKBtn, QDialogButtonBox::AcceptRole);
  buttons->addButton(CancelBtn, QDialogButtonBox::RejectRole);

  auto* grid = new QGridLayout;
  grid->addWidget(lblCurrent, 0, 0);
  grid->addWidget(lblCurrentName, 0, 1);
  grid->addWidget(lblNew, 1, 0);
  grid->addWidget(edtNewName, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch();
  layout->addWidget(buttons);

  const double scale = ScreenScale(this);
  resize(QSize(313, 125) * scale);

  connect(OKBtn, &QPushButton::clicked, this, &TTabRenameDlg::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TTabRenameDlg::CancelBtnClick);
  // Escape and the window's close button count as Cancel.
  connect(this, &QDialog::rejected, this, [this] { FConfirmed = false; });
}

// FConfirmed is reset before exec, so a value left from an earlier run cannot leak into this one.
// The whole text is selected so that typing replaces it.
bool TTabRenameDlg::Execute(const QString& currentName) {
  lblCurrentName->setText(currentName);
  edtNewName->setText(currentName);
  edtNewName->selectAll();
  edtNewName->setFocus();
  FConfirmed = false;
  exec();
  return FConfirmed;
}

// The text is returned as typed, not trimmed. It may be empty or equal to the old caption, so the
// caller has to check.
QString TTabRenameDlg::NewName() const { return edtNewName->text(); }

void TTabRenameDlg::OKBtnClick() {
  FConfirmed = true;
  accept();
}

void TTabRenameDlg::CancelBtnClick() {
  FConfirmed = false;
  reject();
}
