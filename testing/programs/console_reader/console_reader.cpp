// console-reader.exe OUT COMMAND...: runs COMMAND on a console of its own,
// as a user's cmd.exe window would, and writes what the console shows
// afterwards into OUT as UTF-16 (one line per row, trailing blanks cut).
// Ends with COMMAND's exit code (99 when it could not start it).
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 98;
    const std::string out = argv[1];
    // The command line after OUT, as it was given.
    std::string line = GetCommandLineA();
    const size_t at = line.find(argv[1]);
    if (at == std::string::npos) return 98;
    size_t start = line.find(' ', at + out.size());
    if (line[at + out.size()] == '"') start = line.find(' ', at + out.size() + 1);
    std::string command = line.substr(start + 1);

    FreeConsole();
    if (!AllocConsole()) return 97;
    // The console's own handles for the command, whatever this process was
    // given (a test's pipes stay this process's standard handles).
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    HANDLE output = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        return 99;
    }
    WaitForSingleObject(info.hProcess, 60000);
    DWORD code = 99;
    GetExitCodeProcess(info.hProcess, &code);

    HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    GetConsoleScreenBufferInfo(screen, &buffer);
    std::wstring shown;
    for (SHORT y = 0; y <= buffer.dwCursorPosition.Y; ++y) {
        std::wstring row(static_cast<size_t>(buffer.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, &row[0], static_cast<DWORD>(row.size()), COORD{0, y}, &read);
        row.resize(read);
        row.erase(row.find_last_not_of(L' ') + 1);
        shown += row + L"\n";
    }
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (file == nullptr) return 96;
    std::fwrite(shown.data(), sizeof(wchar_t), shown.size(), file);
    std::fclose(file);
    return static_cast<int>(code);
}
