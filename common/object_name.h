// The name of one of a channel's kernel objects, made from one of the shared
// block's patterns ("Tarnello__data__%s", common/shared_block.h) and the
// channel's name; the same name for the client, the tests' servers and the
// bench.
#pragma once

#include <string>

std::string objectName(const char* pattern, const std::string& channel);
