// What a Windows pipe costs by its size and the size of the writes into it:
// this process writes the bytes of 1080p yuv420p frames into a pipe made
// with CreatePipe, a copy of itself in another process reads them (in reads
// of a frame, as ffmpeg reads a stream's packets), for each pipe size and
// write size; the encoder's pipe of the client (1 MiB, writes of
// client/outputs/output_file.h's pieces) among them. Prints one table row per
// figure: MB/s, the median over the rounds.
//   bench-pipe.exe [--quick]          (bench-pipe.exe --read N: the reader)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD frameBytes = 1920 * 1080 * 3 / 2;

int reader(DWORD readBytes) {
    std::vector<char> buffer(readBytes);
    DWORD got = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buffer.data(), readBytes, &got, nullptr) && got > 0) {
    }
    return 0;
}

// Seconds to move `total` bytes in writes of `writeBytes` through a pipe of
// `pipeBytes` (0: the system's default) to the reader process.
double secondsThrough(DWORD pipeBytes, DWORD writeBytes, long long total) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, pipeBytes)) return -1;
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = "\"" + std::string(self) + "\" --read " + std::to_string(frameBytes);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const auto start = std::chrono::steady_clock::now();
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) return -1;
    CloseHandle(readEnd);
    CloseHandle(info.hThread);
    std::vector<char> data(writeBytes, 1);
    for (long long done = 0; done < total;) {
        DWORD n = 0;
        if (!WriteFile(writeEnd, data.data(), writeBytes, &n, nullptr)) break;
        done += n;
    }
    CloseHandle(writeEnd);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return reader(static_cast<DWORD>(std::atol(argv[2])));
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int rounds = quick ? 2 : 5;
    const long long total = static_cast<long long>(frameBytes) * (quick ? 50 : 250);
    struct Figure {
        DWORD pipeBytes;
        const char* pipeName;
        DWORD writeBytes;
        const char* writeName;
    };
    const Figure figures[] = {
        {0, "default", 64 * 1024, "64 KiB"},       {0, "default", frameBytes, "a frame"},
        {1 << 20, "1 MiB", 64 * 1024, "64 KiB"},   {1 << 20, "1 MiB", 1 << 20, "1 MiB"},
        {1 << 20, "1 MiB", frameBytes, "a frame"}, {8 << 20, "8 MiB", 64 * 1024, "64 KiB"},
        {8 << 20, "8 MiB", frameBytes, "a frame"},
    };
    std::printf("| pipe size | write size | MB/s |\n|---|---|---|\n");
    for (const Figure& f : figures) {
        std::vector<double> rates;
        for (int r = 0; r < rounds; ++r)
            rates.push_back(total / 1e6 / secondsThrough(f.pipeBytes, f.writeBytes, total));
        std::sort(rates.begin(), rates.end());
        std::printf("| %s | %s | %.0f |\n", f.pipeName, f.writeName, rates[rates.size() / 2]);
        std::fflush(stdout);
    }
    return 0;
}
