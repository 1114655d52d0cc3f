#pragma once

#include "db/UFieldType.h"

#include <QString>

#include <memory>

class TDAConnection;
class TDBDictionary;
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
  virtual QString GetLobCellText(TFieldType fieldType) const;
  virtual void ShowSupportInfo() {}
  // A new importer for this product on the connection, owned by the caller.
  virtual std::unique_ptr<TLobImporter> CreateImporter(TDAConnection* connection,
                                                       TDBDictionary* dictionary = nullptr) const;
  // A new exporter (the same for every product), owned by the caller.
  static std::unique_ptr<TLobExporter> CreateExporter(TDAConnection* connection, TDBDictionary* dictionary = nullptr);
};

class TMsSqlLobObjectFactory : public TLobObjectFactory {
public:
  // A TMsSqlLobImporter.
  std::unique_ptr<TLobImporter> CreateImporter(TDAConnection* connection,
                                               TDBDictionary* dictionary = nullptr) const override;
};
