// The Windows run-time's 64-bit seek.
#include "common/file_seek.h"

bool seekFile64(std::FILE* file, int64_t offset) { return fseeko64(file, offset, SEEK_SET) == 0; }
