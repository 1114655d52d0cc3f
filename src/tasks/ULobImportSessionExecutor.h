#pragma once

#include "tasks/USessionExecutor.h"

#include <memory>

class TLobImporter;

// Runs import tasks (TLobImportSession) with its own importer (the SQL
// Server one).
class TLobImportSessionExecutor : public TSessionExecutor {
public:
  explicit TLobImportSessionExecutor(std::unique_ptr<TLobImporter> converter);
  ~TLobImportSessionExecutor() override;

  bool Execute() override;
  void Stop() override;
  TConvertStatus* GetStatus() const override;
  TLobImporter* GetConverter() const { return Converter.get(); }

private:
  std::unique_ptr<TLobImporter> Converter;
};
