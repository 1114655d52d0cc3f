/*
 * Creates the LOB converters for a database product. The base factory makes a plain TLobImporter;
 * TMsSqlLobObjectFactory overrides only CreateImporter to make a TMsSqlLobImporter. CreateExporter
 * is static, so every product gets the same exporter.
 */
#include "transfer/ULobObjectFactory.h"

#include "transfer/ULobExporter.h"
#include "transfer/UMsSqlLobImporter.h"

// Turns LobCellOf's result into its decimal text.
QString TLobObjectFactory::GetLobCellText(TFieldType fieldType) const {
  return QString::number(int(LobCellOf(fieldType)));
}

std::unique_ptr<TLobImporter> TLobObjectFactory::CreateImporter(TDAConnection* connection,
                                                                TDBDictionary* dictionary) const {
  return std::make_unique<TLobImporter>(connection, dictionary);
}

std::unique_ptr<TLobExporter> TLobObjectFactory::CreateExporter(TDAConnection* connection, TDBDictionary* dictionary) {
  return std::make_unique<TLobExporter>(connection, dictionary);
}

// The caller still holds the importer through the base type, TLobImporter.
std::unique_ptr<TLobImporter> TMsSqlLobObjectFactory::CreateImporter(TDAConnection* connection,
                                                                     TDBDictionary* dictionary) const {
  return std::make_unique<TMsSqlLobImporter>(connection, dictionary);
}
