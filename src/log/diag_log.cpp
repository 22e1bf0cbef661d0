/*
 * Writes a text log that is reopened by name for each write. The created flag and logName tie the
 * methods together: ensureOpen sets both once, writeLine appends under that name, and the
 * destructor adds the closing block. A failed open just drops that piece of output.
 */
#include "log/diag_log.h"

#include <cstring>

#include "log/format_text.h"
#include "resources/version_text.h"
#include "platform/platform.h"
#include "settings/compile_settings.h"

namespace {

const char rule[] = "-----------------------------------------------------------------------\n";

// A log that cannot be written (no access to the root of drive C) stays
// silent: serving matters more than its diary.
void writeTimeStamped(std::FILE* file, const char* label) {
    char time[16];
    platform::localTimeText(time);
    std::fputs(label, file);
    std::fputs(time, file);
}

}  // namespace

DiagLog::DiagLog() {
    if (compileSettings().createLog != 0) ensureOpen();
}

DiagLog::~DiagLog() {
    // Tests the flag and not the setting, so a log that was started is closed even if logging has
    // been switched off since.
    if (created == 0) return;
    std::FILE* file = platform::openFile(logName, "a+");
    if (file == nullptr) return;
    std::fputs(rule, file);
    writeTimeStamped(file, "Time Closed :");
    std::fputs("\n", file);
    std::fclose(file);
}

void DiagLog::ensureOpen() {
    logFile = nullptr;
    if (created == 1) return;
    // Set before the file is opened: a failed attempt is not repeated, and the chosen name stays
    // fixed.
    created = 1;
    int n = 0;
    // Any failed open for reading ends the search. With LogFile0 and LogFile1 present, the third
    // probe fails and n is 2, also the number of files found.
    for (;; ++n) {
        std::snprintf(logName, sizeof logName, "c:\\LogFile%d.log", n);
        std::FILE* probe = platform::openFile(logName, "r");
        if (probe == nullptr) break;
        std::fclose(probe);
    }
    if (n >= 10) {
        platform::showMessage("Rember to delete your old logfiles you have >10 of them", "Tarnello Premiere plugin");
    }
    std::FILE* file = platform::openFile(logName, "w");
    if (file == nullptr) return;
    std::fputs("+------------------------", file);
    for (int i = 0; i < 15; ++i) std::fputs("-", file);
    std::fputs("-+\n", file);
    std::fputs("|        Plugin version ", file);
    std::fputs(versionText, file);
    std::fputs("   |\n", file);
    std::fputs("+------------------------", file);
    for (int i = 0; i < 15; ++i) std::fputs("-", file);
    std::fputs("-+\n", file);
    writeTimeStamped(file, "Time Started :");
    std::fputs("\n", file);
    std::fputs(rule, file);
    std::fclose(file);
}

void DiagLog::writeLine(const char* text) {
    // The setting is read for every line, so the first line after it is switched on starts the
    // log.
    if (compileSettings().createLog == 0) return;
    ensureOpen();
    std::FILE* file = platform::openFile(logName, "a+");
    if (file == nullptr) return;
    char time[16];
    char date[16];
    platform::localTimeText(time);
    platform::localDateText(date);
    std::fputs(time, file);
    std::fputs(" ", file);
    std::fputs(date, file);
    std::fputs("  ::  ", file);
    std::fputs(text, file);
    std::fclose(file);
}
