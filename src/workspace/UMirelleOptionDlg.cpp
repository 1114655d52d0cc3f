/*
 * Shows one checkbox for TMirelleSettings::UseLobValueAsName. The box is loaded from the setting
 * when the dialog is built, and its value is written back and saved only on OK. Cancel leaves the
 * setting as it was.
 */
#include "workspace/UMirelleOptionDlg.h"

#include "base/UAppSettings.h"
#include "workspace/UScreenScale.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

TMirelleOptionDlg::TMirelleOptionDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MirelleOptionDlg"));
  setWindowTitle(QStringLiteral("Options"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  chkUseLobValueAsName =
      new QCheckBox(QStringLiteral("Use LOB Value As Name (For Exported File Name, Ext, SubFolder, etc.)  "), frame);
  chkUseLobValueAsName->setObjectName(QStringLiteral("chkUseLobValueAsName"));
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->addWidget(chkUseLobValueAsName);
  frameLayout->addStretch();

  btnOKBtn = new QPushButton(QStringLiteral("OK"), this);
  btnOKBtn->setObjectName(QStringLiteral("btnOKBtn"));
  btnOKBtn->setDefault(true);
  btnCancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancelBtn->setObjectName(QStringLiteral("btnCancelBtn"));
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(btnOKBtn, QDialogButtonBox::AcceptRole);
  buttons->addButton(btnCancelBtn, QDialogButtonBox::RejectRole);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame, 1);
  layout->addWidget(buttons);

  const double scale = ScreenScale(this);
  // The base size of 405 by 190 is multiplied by the screen scale; at 1.5 it becomes 608 by 285
  // after rounding. Either side grows to the layout's size hint when that is larger, so no control
  // is cut off.
  resize((QSize(405, 190) * scale).expandedTo(layout->totalSizeHint()));

  chkUseLobValueAsName->setChecked(TMirelleSettings::UseLobValueAsName);
  connect(btnOKBtn, &QPushButton::clicked, this, &TMirelleOptionDlg::btnOKBtnClick);
  connect(btnCancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TMirelleOptionDlg::btnOKBtnClick() {
  // The in-memory value changes first so that Save writes it. The dialog closes as accepted only
  // after both steps.
  TMirelleSettings::UseLobValueAsName = chkUseLobValueAsName->isChecked();
  TMirelleSettings::Save();
  accept();
}
