#pragma once

#include "transfer/UConvertStatus.h"

#include <QString>

// Something that writes report lines, optionally into a log file.
class TOutputer {
public:
  virtual ~TOutputer() = default;

  // Connects the outputer to what it reports on.
  virtual void Bind() = 0;
  // Clears what a previous run displayed.
  virtual void Reset() {}
  // Appends the text as one time-stamped line to FileName (nothing when it
  // is empty). A file that cannot be written raises EInOutError.
  virtual void WriteLine(const QString& text);

  void SetFileName(const QString& fileName) { FileName = fileName; }
  const QString& GetFileName() const { return FileName; }

protected:
  QString FileName;
};

// An outputer that turns the four status events of a conversion into text.
class TConvertOutputer : public TOutputer {
public:
  // The status of the converter reported on; not owned. Set before Bind.
  TConvertStatus* Status = nullptr;
  void SetStatus(TConvertStatus* status) { Status = status; }

  // Binds OnError, OnStart, OnFinish, OnProgress, OnNote and OnDetail of Status to
  // this outputer, replacing whatever was bound before.
  void Bind() override;

  virtual void DoError(TConvertStatus* sender) = 0;
  virtual void DoStart(TConvertStatus* sender) = 0;
  virtual void DoFinish(TConvertStatus* sender) = 0;
  virtual void DoProgress(TConvertStatus* sender) = 0;
  // A note about the run is a line of the output, wherever it shows.
  virtual void DoNote(TConvertStatus*, const QString& text) { WriteLine(text); }
  // A detail of how the run works is a line of the log file only: never
  // shown, never echoed where a descendant shows its lines.
  virtual void DoDetail(TConvertStatus*, const QString& text) { TOutputer::WriteLine(text); }
};

// The output of command-line runs: failed records and a summary line in the
// command-line log file.
class TLogConvertOutputer : public TConvertOutputer {
public:
  void DoError(TConvertStatus* sender) override;
  void DoStart(TConvertStatus*) override {}
  void DoFinish(TConvertStatus* sender) override;
  void DoProgress(TConvertStatus*) override {}
};
