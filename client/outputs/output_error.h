// Why an output could not be created or written: the C run-time's error
// (errno) of the call that failed, kept by the output at its first failure
// (before another call can change it), and the words for it.
#pragma once

#include <string>

// errno now, or EIO when the failed call set none: a failure always has a
// reason to tell.
int outputErrorNow();
// The words for an output's error: "its folder does not exist", "access
// denied ...", "the disk is full", ...; the run-time's own text for others.
std::string outputErrorText(int error);
// "cannot write OUTPUT", and with an error ": " and its words: the one line
// for an output that cannot be created or written, OUTPUT being its path or
// the paths of those written together.
std::string cannotWriteText(const std::string& output, int error = 0);

// The refusal of a stream to standard output on a terminal: pipeStart is the
// command's part of the pipe that works ("pull clip.avi0 --stream -"),
// option the option that gives a file instead ("--stream").
std::string binaryOnTerminalText(const std::string& pipeStart, const std::string& option);
