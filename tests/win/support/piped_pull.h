// The reference client run with its standard output on a pipe that the test
// reads (as an encoder would), and the stand-in host's frames as raw video,
// for the tests of what a pull writes.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "common/synthetic_timeline.h"

namespace wintest {

// The client with its standard output on a pipe that this test reads and
// its standard error in a file.
struct PipedPull {
    int exitCode = -1;
    bool ended = false;
    std::vector<unsigned char> video;  // what was read from the pipe
    std::string errors;

    // Reads at most readLimit bytes of the client's output, then closes the
    // pipe and waits for the client's end.
    PipedPull(const std::string& arguments, const std::string& dir, size_t readLimit = SIZE_MAX) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        const std::string errorPath = dir + "\\pull.err";
        HANDLE errorFile = CreateFileA(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writeEnd;
        startup.hStdError = errorFile;
        PROCESS_INFORMATION info{};
        std::string line = wintest::quote(wintest::clientPath()) + " " + arguments;
        const bool started =
            CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info) != 0;
        CloseHandle(writeEnd);
        CloseHandle(errorFile);
        if (started) {
            CloseHandle(info.hThread);
            std::vector<unsigned char> chunk(65536);
            DWORD got = 0;
            while (video.size() < readLimit &&
                   ReadFile(readEnd, chunk.data(),
                            static_cast<DWORD>(std::min<size_t>(chunk.size(), readLimit - video.size())), &got,
                            nullptr) &&
                   got > 0) {
                video.insert(video.end(), chunk.begin(), chunk.begin() + got);
            }
        }
        CloseHandle(readEnd);
        if (started) {
            ended = WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0;
            DWORD code = 0;
            if (ended && GetExitCodeProcess(info.hProcess, &code)) exitCode = static_cast<int>(code);
            if (!ended) TerminateProcess(info.hProcess, 99);
            CloseHandle(info.hProcess);
        }
        errors = wintest::readText(errorPath);
    }
};

// The synthetic timeline's frames first..first+count-1, as raw BGRA rows of width * 4 bytes.
inline std::vector<unsigned char> expectedVideo(int32_t first, int32_t count, int32_t w, int32_t h) {
    std::vector<unsigned char> bytes;
    for (int32_t f = first; f < first + count; ++f) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t p = synthetic::pixel(f, x, y);
                const auto* b = reinterpret_cast<const unsigned char*>(&p);
                bytes.insert(bytes.end(), b, b + 4);
            }
        }
    }
    return bytes;
}

}  // namespace wintest
