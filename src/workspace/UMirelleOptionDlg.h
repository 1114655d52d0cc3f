#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

// The user's export naming option, saved to "config.ini" on OK.
class TMirelleOptionDlg : public QDialog {
  Q_OBJECT
public:
  explicit TMirelleOptionDlg(QWidget* parent);

  QCheckBox* chkUseLobValueAsName;
  QPushButton* btnOKBtn;
  QPushButton* btnCancelBtn;

private:
  void btnOKBtnClick();
};
