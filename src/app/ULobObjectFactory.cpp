/*
 * Creates the default LOB converters: plain importer and exporter objects, with the SQL Server
 * factory overriding only the importer. Memo fields map to cell text "5" and every other type to
 * "1".
 */
#include "app/ULobObjectFactory.h"

#include "transfer/ULobExporter.h"
#include "transfer/UMsSqlLobImporter.h"

QString TLobObjectFactory::GetLobCellText(TFieldType fieldType) const {
  return fieldType == TFieldType::ftMemo ? QStringLiteral("5") : QStringLiteral("1");
}

std::unique_ptr<TLobImporter> TLobObjectFactory::CreateImporter() const { return std::make_unique<TLobImporter>(); }

std::unique_ptr<TLobExporter> TLobObjectFactory::CreateExporter() { return std::make_unique<TLobExporter>(); }

std::unique_ptr<TLobImporter> TMsSqlLobObjectFactory::CreateImporter() const {
  return std::make_unique<TMsSqlLobImporter>();
}
