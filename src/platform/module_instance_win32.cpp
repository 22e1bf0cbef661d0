/*
 * Keeps the handle in one file-local pointer; each store replaces it.
 */
#include "platform/module_instance.h"

namespace platform {
namespace {
void* instance = nullptr;
}

void setModuleInstance(void* module) { instance = module; }

void* moduleInstance() { return instance; }

}  // namespace platform
