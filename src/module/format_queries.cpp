/*
 * Answers the host's start-up, format and settings queries by writing constants into records the
 * host owns. The format functions check the index before the first write, so a refused query
 * changes nothing. No state is kept between calls, so they can come in any order.
 */
#include "module/format_queries.h"

#include <cstring>

namespace {
constexpr uint32_t codeTrnl = 0x4C4E5254;  // the bytes T, R, N, L in memory
// Stored little-endian, this lies in memory as space, W, A, R, so its byte order is the reverse of
// codeTrnl's.
constexpr uint32_t codeRaw = 0x52415720;   // "RAW " read most significant byte first
const char moduleName[] = "Link to Tarnello 1.0Beta31";
const char formatName[] = "(uncompressed)";
}  // namespace

void fillModuleInfo(ModuleInfo& info) {
    info.fileType = codeTrnl;
    info.classId = codeTrnl;
    for (int32_t& word : info.words0c) word = 1;
    info.word1c = 0;
    info.word20 = 1;
    info.word24 = 0;
    // sizeof includes the terminating zero, which ends the string; the rest of the 256-byte field
    // is not cleared.
    std::memcpy(info.name, moduleName, sizeof moduleName);
    info.word128 = 1;
}

int32_t fillVideoFormat(VideoFormatInfo& info, int32_t formatIndex) {
    if (formatIndex != 0) return resultNoSuchFormat;
    info.subtype = codeRaw;
    std::memcpy(info.name, formatName, sizeof formatName);
    info.byte108 = 1;
    info.word109 = 16;
    info.word10d = 0;
    info.word111 = 1;
    info.word115 = 4;
    info.word119 = 4;
    info.word11d = 0x4000;
    info.word121 = 0x4000;
    info.byte125 = 1;
    std::memset(info.bytes126, 0, sizeof info.bytes126);
    info.word133 = -1;
    info.word137 = -1;
    return resultOk;
}

int32_t fillAudioFormat(AudioFormatInfo& info, int32_t formatIndex) {
    if (formatIndex != 0) return resultNoSuchFormat;
    info.subtype = codeRaw;
    info.byte08 = 0;
    std::memcpy(info.name, formatName, sizeof formatName);
    info.word109 = 0;
    return resultOk;
}

// Tests only the pointer and does not read the block, so its contents have no influence on the
// answer.
int32_t querySettings(const SetupRecord& setup) {
    return setup.settingsBlock != nullptr ? resultHasSettings : resultNoSettings;
}
