// The release's version as Windows and a user see it: the version resource of
// the plug-in and of both tools, read through the system's own version API,
// and the tools' --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "version.h"

namespace {

struct Binary {
    std::string path;
    const char* fileName;
    DWORD fileType;
};

std::vector<Binary> binaries() {
    return {{wintest::pluginPath(), "CM-Tarnello.prm", VFT_DLL},
            {wintest::hostPath(), "tarnello-host.exe", VFT_APP},
            {wintest::clientPath(), "tarnello-client.exe", VFT_APP}};
}

// One value of the resource's US English, Unicode string table; "" if absent.
std::string stringValue(const std::vector<char>& info, const char* key) {
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
    char* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) || length == 0) {
        return "";
    }
    return std::string(text);
}

std::string numbers(DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) + "." +
           std::to_string(LOWORD(low));
}

TEST(Version, EachBinaryCarriesTheReleaseVersionResource) {
    const std::string fourNumbers = std::string(TARNELLO_VERSION) + ".0";
    for (const Binary& b : binaries()) {
        SCOPED_TRACE(b.path);
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeA(b.path.c_str(), &handle);
        ASSERT_GT(size, 0u);
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoA(b.path.c_str(), 0, size, info.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), fourNumbers);
        EXPECT_EQ(numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), fourNumbers);
        EXPECT_EQ(fixed->dwFileType, b.fileType);
        EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);

        EXPECT_EQ(stringValue(info, "FileVersion"), TARNELLO_VERSION);
        EXPECT_EQ(stringValue(info, "ProductVersion"), TARNELLO_VERSION);
        EXPECT_EQ(stringValue(info, "ProductName"), "CM-Tarnello");
        EXPECT_EQ(stringValue(info, "OriginalFilename"), b.fileName);
        EXPECT_NE(stringValue(info, "FileDescription"), "");
        EXPECT_EQ(stringValue(info, "CompanyName"), "");
    }
}

TEST(Version, ToolsPrintTheReleaseVersion) {
    const std::pair<std::string, std::string> tools[] = {
        {wintest::hostPath(), "tarnello-host"},
        {wintest::clientPath(), "tarnello-client"},
    };
    for (const auto& [path, name] : tools) {
        int exitCode = -1;
        std::string output = wintest::run(wintest::quote(path) + " --version", &exitCode);
        EXPECT_EQ(exitCode, 0) << output;
        output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
        EXPECT_EQ(output, name + " " + TARNELLO_VERSION + "\n");
    }
}

}  // namespace
