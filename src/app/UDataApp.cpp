/*
 * Puts the class-level progress step cap back to 1000 on initialisation.
 */
#include "app/UDataApp.h"

void TDataApp::Init() { MaxProgressStep = 1000; }
