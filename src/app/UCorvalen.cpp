#include "app/UCorvalen.h"

TCorvalen::TCorvalen() { CreateServices(); }

TApp* TCorvalen::GetInstance() {
  if (!Instance) new TCorvalen();  // registers itself as the instance
  return Instance;
}

std::unique_ptr<TLobObjectFactory> TCorvalen::CreateLobObjectFactory() {
  return std::make_unique<TMsSqlLobObjectFactory>();
}
