// The encoder that `pull ... -- ENCODER ARGS` starts: its standard input is
// a pipe that takes what the pull writes to "-", its standard output and
// error are the client's. The client's exit code then tells the truth about
// the whole encode: the encoder's when the pull succeeded, the pull's own
// when it did not. Main thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class EncoderProcess {
public:
    EncoderProcess() = default;
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Finds the program of words[0] as CreateProcess would and reads its
    // first bytes, before the pull asks the channel for anything: false
    // (error set) when it is not found, or is not a Windows program, which
    // under Wine would not read the pipe (pipeStart: the pull's part of the
    // shell pipe to offer instead, "pull NAME --stream -").
    static bool checkProgram(const std::vector<std::string>& words, const std::string& pipeStart, std::string& error);
    // Starts the encoder and puts the client's standard output on its
    // standard input; false (error set) when it cannot be started.
    bool start(const std::vector<std::string>& words, std::string& error);
    // Ends the encoder's input (it sees the end of the stream), waits for
    // it to exit and gives its exit code.
    int finish();
    bool started() const { return process_ != nullptr; }

private:
    HANDLE process_ = nullptr;
    int savedStdout_ = -1;  // the client's own standard output, while the pipe stands in for it
};
