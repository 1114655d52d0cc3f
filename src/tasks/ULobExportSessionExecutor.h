/*
 * Declares the executor that keeps one exporter for its whole life and hands it each export task
 * it runs; GetConverter exposes that exporter without giving up ownership.
 */
#pragma once

#include "tasks/USessionExecutor.h"

#include <memory>

class TLobExporter;

// Runs export tasks (TLobExportSession) with its own exporter.
class TLobExportSessionExecutor : public TSessionExecutor {
public:
  explicit TLobExportSessionExecutor(std::unique_ptr<TLobExporter> converter);
  ~TLobExportSessionExecutor() override;

  bool Execute() override;
  void Stop() override;
  TConvertStatus* GetStatus() const override;
  TLobExporter* GetConverter() const { return Converter.get(); }

private:
  std::unique_ptr<TLobExporter> Converter;
};
