#pragma once

#include "db/UFieldType.h"

#include <QString>

#include <memory>

class TLobExporter;
class TLobImporter;

// Creates the LOB converters of a database product. The SQL Server edition
// uses TMsSqlLobObjectFactory. The importer and exporter creators join this
// class with the converters (a virtual CreateImporter here and in
// TMsSqlLobObjectFactory, the class-level CreateExporter here).
class TLobObjectFactory {
public:
  virtual ~TLobObjectFactory() = default;
  // "5" for an 8-bit text LOB (memo), "1" for any other field type.
  virtual QString GetLobCellText(TFieldType fieldType) const;  // slot 0
  virtual void ShowSupportInfo() {}                              // slot 1
  // A new importer for this product, owned by the caller.
  virtual std::unique_ptr<TLobImporter> CreateImporter() const;  // slot 2
  // A new exporter (the same for every product), owned by the caller.
  static std::unique_ptr<TLobExporter> CreateExporter();
};

class TMsSqlLobObjectFactory : public TLobObjectFactory {
public:
  std::unique_ptr<TLobImporter> CreateImporter() const override;  // a TMsSqlLobImporter
};
