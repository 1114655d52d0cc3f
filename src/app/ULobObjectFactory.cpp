#include "app/ULobObjectFactory.h"

QString TLobObjectFactory::GetLobCellText(TFieldType fieldType) const {
  return fieldType == TFieldType::ftMemo ? QStringLiteral("5") : QStringLiteral("1");
}
