// The module's instance handle (an HINSTANCE), stored by the attach handler;
// the dialogs are created from the module's resources with it.
#pragma once

void* moduleInstance();
