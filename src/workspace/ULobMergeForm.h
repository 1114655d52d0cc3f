#pragma once

#include "workspace/ULobTransferForm.h"

class QPlainTextEdit;
class TLobMerger;

// "Merge LOBs to a file": the LOB values of a table's rows, one after the
// other, into one file. No task: each run creates its own merger, reports
// into the progress output (which is not reset, so the "Output" tab keeps
// the lines of earlier runs) and frees it.
class TLobMergeForm : public TLobTransferForm {
  Q_OBJECT
public:
  TLobMergeForm(TDBObjectFactory& factory, QWidget* parent);
  ~TLobMergeForm() override;

  bool Validate();
  void btnSaveClick();

  // The merger of the running merge; null outside a run.
  TLobMerger* Merger() const { return FMerger.get(); }

  QComboBox* cbLobField;
  QPlainTextEdit* memWhere;
  QLineEdit* edtSaveFile;
  QToolButton* edtSaveFileBrowse;
  QPushButton* btnSave;

protected:
  void cbTableChange() override;
  void AfterRun() override;

private:
  std::unique_ptr<TLobMerger> FMerger;
};
