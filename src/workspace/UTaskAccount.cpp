/*
 * Builds a dialog that chooses the account whose crontab runs a task. The user name is read-only
 * and the password controls are disabled, so the only choice left is the system account, and that
 * check box is enabled only when running as root. Execute maps the incoming name and password onto
 * the controls and, on OK, writes the result back. The system account is stored as an empty name
 * and password.
 */
#include "workspace/UTaskAccount.h"

#include "tasks/UCronTab.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmTaskAccount::TfrmTaskAccount(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Task Account Details"));
  setObjectName(QStringLiteral("frmTaskAccount"));
  edtUserName = new QLineEdit(this);
  edtUserName->setObjectName(QStringLiteral("edtUserName"));
  // The crontab is the account's own: the account is the one running this program.
  edtUserName->setReadOnly(true);
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setEnabled(false);
  edtPassword->setToolTip(QStringLiteral("A crontab runs its lines without a password."));
  chkSystemAccount = new QCheckBox(QStringLiteral("Use SYSTEM &account (admin rights required!)"), this);
  chkSystemAccount->setObjectName(QStringLiteral("chkSystemAccount"));
  // The check box is enabled only when running as root.
  chkSystemAccount->setEnabled(TCronTab::IsRoot());
  chkShowPassword = new QCheckBox(QStringLiteral("Show password"), this);
  chkShowPassword->setObjectName(QStringLiteral("chkShowPassword"));
  chkShowPassword->setEnabled(false);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QApplication::translate("QPlatformTheme", "Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("User name:"), edtUserName);
  form->addRow(QStringLiteral("Password:"), edtPassword);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chkSystemAccount);
  layout->addLayout(form);
  layout->addWidget(chkShowPassword);
  layout->addLayout(buttons);

  // Unchecking does not restore the earlier name; the field keeps "root".
  connect(chkSystemAccount, &QCheckBox::toggled, this, [this](bool system) {
    edtUserName->setEnabled(!system);
    if (system) edtUserName->setText(QStringLiteral("root"));
  });
  connect(chkShowPassword, &QCheckBox::toggled, this,
          [this](bool show) { edtPassword->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password); });
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmTaskAccount::Execute(QString& userName, QString& password) {
  // The system account is chosen only as root, and only when both strings are empty or the name
  // equals "system" in any case. For example, ("System", "x") selects it as root, but never when
  // not running as root.
  const bool system = TCronTab::IsRoot() && ((userName.isEmpty() && password.isEmpty()) ||
                                             userName.compare("system", Qt::CaseInsensitive) == 0);
  // An empty name, or the system case, shows the current account's name.
  edtUserName->setText(userName.isEmpty() || system ? TCronTab::UserName() : userName);
  edtPassword->setText(password);
  chkSystemAccount->setChecked(system);
  edtUserName->setEnabled(!system);
  // On Cancel or Escape, both strings are left untouched.
  if (exec() != QDialog::Accepted) return false;
  // The system account is saved as an empty pair, which selects the system account again on the
  // next Execute when running as root. Otherwise both strings are trimmed.
  if (chkSystemAccount->isChecked()) {
    userName.clear();
    password.clear();
  } else {
    userName = edtUserName->text().trimmed();
    password = edtPassword->text().trimmed();
  }
  return true;
}
