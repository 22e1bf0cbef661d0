// The command line of the encoder that pull starts after "--": its words
// joined so that the program's C run-time splits them back into the same
// words (the rules of CommandLineToArgvW and the Microsoft C run-time).
// Pure text, for the native tests.
#pragma once

#include <string>
#include <vector>

std::string commandLineOf(const std::vector<std::string>& words);
