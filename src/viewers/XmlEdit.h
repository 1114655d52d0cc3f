#pragma once

// The Xml tab's editor: the editing surface and its binding to a field.
#include "viewers/UDBXmlEdit.h"
#include "viewers/UXmlForm.h"
