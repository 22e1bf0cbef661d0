// Finds a module's PiPL resource and decodes its properties.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct PiplProperty {
    std::string vendor;  // four-character codes, as read most significant byte first
    std::string key;
    int id = 0;
    std::vector<unsigned char> data;
};

struct Pipl {
    std::vector<unsigned char> bytes;
    std::vector<PiplProperty> properties;
    std::string kind;  // the data of the 'kind' property as a code
    std::string name;  // the length-prefixed text of the 'name' property
    bool valid = false;
};

// The resource "PIPL" 16000 in US English, decoded.
Pipl readPipl(HMODULE module);
