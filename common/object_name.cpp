#include "common/object_name.h"

#include <cstdio>

std::string objectName(const char* pattern, const std::string& channel) {
    // The patterns hold one %s; the plug-in bounds names well below this.
    char name[512];
    std::snprintf(name, sizeof name, pattern, channel.c_str());
    return name;
}
