// The module's instance handle (an HINSTANCE): set by the module's attach
// handler (module/module_entry_win32.cpp), read by the code that creates the
// dialogs from the module's resources. Held here, below everything that
// reads it, so that nothing below module/ depends on module/. Windows only.
#pragma once

namespace platform {

// Called by the attach handler for every reason (process and thread attach
// and detach), on whichever thread the loader runs it.
void setModuleInstance(void* instance);
// The handle stored last; null before the first attach.
void* moduleInstance();

}  // namespace platform
