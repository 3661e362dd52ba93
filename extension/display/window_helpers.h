// The window routines the update relies on (they live with the window code).
#pragma once
#include <toolbox/MacTypes.h>

#include "frame/extension_base.h"
#include "window/local_data.h"

Boolean IsPortVisible(WindowRef window);
void ClipToPortBounds(WindowRef window);
void ErasePortBounds(WindowRef window);
void SyncControls(LocalDataType** local);
void DrawWindowButtons(WindowRef window, Boolean active, LocalDataType** local, ExtensionObject& extension);
