// Names outside ASCII on a Windows console: the client's messages show
// "vidéo" as typed, not as the console's code page would read its bytes.
// The real client on a console of its own (console-reader.exe), whose
// screen is read back as the console holds it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::string consoleReader() { return wintest::testProgramPath("console-reader"); }

std::wstring wideOf(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                      static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(n > 0 ? n : 0));
    return wide;
}

TEST(ClientConsoleText, NamesOutsideAsciiShowAsTypedOnAConsole) {
    const std::string dir = wintest::scratchDir("console_text");
    const std::string shown = dir + "\\screen.txt";
    const std::string name = "vid\xE9o.avi0";  // "vidéo.avi0" in the system's code page
    int code = -1;
    const std::string out = wintest::run(wintest::quote(consoleReader()) + " " + wintest::quote(shown) + " " +
                                             wintest::quote(wintest::clientPath()) + " info " + wintest::quote(name) +
                                             " --connect-timeout 100",
                                         &code);
    EXPECT_EQ(code, 2) << out;
    const std::vector<unsigned char> bytes = wintest::readBytes(shown);
    const std::wstring screen(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    const std::wstring expected = wideOf("tarnello-client: no channel \"" + name + "\"");
    ASSERT_NE(expected.find(L'\xE9'), std::wstring::npos) << "the code page maps 0xE9 to U+00E9";
    EXPECT_NE(screen.find(expected), std::wstring::npos) << std::string(screen.begin(), screen.end());
}

}  // namespace
