#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

// "Task Account Details": whose crontab holds the task. A crontab belongs to
// one account and needs no password, so the name is the current user's and
// the password boxes stay disabled; "Use SYSTEM account" (root's crontab)
// is offered only to root.
class TfrmTaskAccount : public QDialog {
  Q_OBJECT
public:
  explicit TfrmTaskAccount(QWidget* parent);

  // Shows the dialog for the account; true on OK with the account chosen in
  // userName and password (both empty for the system account).
  bool Execute(QString& userName, QString& password);

  QLineEdit* edtUserName;
  QLineEdit* edtPassword;
  QCheckBox* chkSystemAccount;
  QCheckBox* chkShowPassword;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};
