// The native build's seek: its off_t is 64 bits (_FILE_OFFSET_BITS=64), also
// with -m32.
#include "common/file_seek.h"

#include <sys/types.h>

bool seekFile64(std::FILE* file, int64_t offset) {
    static_assert(sizeof(off_t) == 8, "files past 2 GiB need a 64-bit off_t");
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}
