#pragma once

#include "db/UTableCreator.h"

#include <QDialog>
#include <QString>

class QPushButton;
class QsciScintilla;
class TTableInfo;

// The review window: the SQL the creator built, editable, run by "Execute"
// as it then reads. Status carries the outcome back to the dialog; closing
// the window otherwise leaves it as it was.
class TTableCreateExecuteForm : public QDialog {
  Q_OBJECT
public:
  explicit TTableCreateExecuteForm(QWidget* parent = nullptr);

  void SetCreator(TTableCreator* creator) { FCreator = creator; }
  // Builds the table's SQL into the editor and shows the window modally.
  void ShowFor(TTableInfo& info);
  // The first half of ShowFor: the SQL into the editor, nothing shown.
  void Prepare(TTableInfo& info);
  TTableCreateResult Status() const { return FStatus; }

  QsciScintilla* edtSql = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Execute"
  QPushButton* BitBtn2 = nullptr;  // "Cancel"

private:
  void BitBtn1Click();
  void BitBtn2Click();

  TTableCreator* FCreator = nullptr;
  TTableCreateResult FStatus = TTableCreateResult::None;
};
