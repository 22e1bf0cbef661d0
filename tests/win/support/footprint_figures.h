// The figures of a footprint line that the stand-in host prints
// (testing/host/host_footprint.h): "MARK name value name value ...".
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

namespace wintest {

using Figures = std::map<std::string, int64_t>;

// The "name value" pairs after the first line that starts with mark (and a
// space); empty when no line does.
inline Figures footprintFigures(const std::string& output, const std::string& mark) {
    Figures f;
    const std::string start = mark + " ";
    size_t at = output.find(start);
    while (at != std::string::npos && at != 0 && output[at - 1] != '\n') at = output.find(start, at + 1);
    if (at == std::string::npos) return f;
    at += start.size();
    std::istringstream line(output.substr(at, output.find('\n', at) - at));
    std::string name;
    int64_t value = 0;
    while (line >> name >> value) f[name] = value;
    return f;
}

}  // namespace wintest
