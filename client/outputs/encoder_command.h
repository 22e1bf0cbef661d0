// The command line of the encoder that pull starts after "--": its words
// joined so that the program's C run-time splits them back into the same
// words (the rules of CommandLineToArgvW and the Microsoft C run-time); how
// its program is told from one that cannot read the client's pipe; and the
// words and the exit code at the end of an encode. Pure text, for the native
// tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

std::string commandLineOf(const std::vector<std::string>& words);
// The words as a Unix shell takes them back: each that needs it in single
// quotes. For the shell pipe that a program of the system under Wine needs.
std::string shellLineOf(const std::vector<std::string>& words);

// Whether the program file at path, whose first bytes are head, is one that
// the system starts as a Windows program: an executable ("MZ"), or a batch
// file (.bat, .cmd) that cmd.exe runs. Anything else (an ELF program, a
// script) Wine hands to the Unix side, where it does not get the client's
// pipe as its standard input.
bool isWindowsProgram(const std::string& path, const unsigned char* head, size_t bytes);

// The line for a program after "--" that is not a Windows program (found at
// path), with the shell pipe that works instead: pipeStart is the pull's own
// part of it ("pull clip.avi0 --stream -").
std::string notWindowsProgramText(const std::vector<std::string>& words, const std::string& path,
                                  const std::string& pipeStart);
// The line for an encoder that cannot be started: the system's error code
// and its words (systemWords, as FormatMessage gives them; a missing
// program is said to be "not found").
std::string cannotStartText(const std::string& program, unsigned long error, const std::string& systemWords);

// How a pull that fed an encoder ends: the exit code, and the last line,
// which says whose code it is (empty when the code is 0).
struct EncodeEnd {
    int code;
    std::string line;
};
// pullCode is the pull's own exit code, encoderCode the encoder's.
EncodeEnd encodeEnd(int pullCode, int encoderCode, const std::string& encoder);
