#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for a new caption of a child window's tab.
class TTabRenameDlg : public QDialog {
  Q_OBJECT
public:
  explicit TTabRenameDlg(QWidget* parent = nullptr);

  // Shows currentName as the current name and as the text to edit; true
  // when the user confirmed with "OK".
  bool Execute(const QString& currentName);
  QString NewName() const;
  bool Confirmed() const { return FConfirmed; }

  QLabel* lblCurrentName;
  QLineEdit* edtNewName;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

private:
  void OKBtnClick();
  void CancelBtnClick();
  bool FConfirmed = false;
};
