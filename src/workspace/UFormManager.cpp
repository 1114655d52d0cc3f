/*
 * Defines the form manager base's virtual destructor out of line, for deletion through the base.
 */
#include "workspace/UFormManager.h"

TFormManager::~TFormManager() = default;
