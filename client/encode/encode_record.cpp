/*
 * Writes and reads the small text that tells a resumed encode what its chunks are. text and
 * parseEncodeRecord must agree on the first line and the three keys, or records written by one are
 * refused by the other. recordMismatch then compares a parsed record with the one the present
 * command would write.
 */
#include "client/encode/encode_record.h"

#include <sstream>

namespace {

const char firstLine[] = "tarnello-client encode record 1";

}  // namespace

std::string EncodeRecord::text() const {
    std::string chunkText;
    for (const FrameRange& range : chunks) chunkText += (chunkText.empty() ? "" : ",") + rangeText(range);
    return std::string(firstLine) + "\nexport " + exportText + "\noptions " + optionsText + "\nchunks " + chunkText +
           "\n";
}

bool parseEncodeRecord(const std::string& text, EncodeRecord& record) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != firstLine) return false;
    EncodeRecord parsed;
    bool haveExport = false, haveOptions = false, haveChunks = false;
    // Lines with other keys are skipped; the three known ones may come in any order.
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "export") {
            parsed.exportText = value;
            haveExport = true;
        } else if (key == "options") {
            parsed.optionsText = value;
            haveOptions = true;
        } else if (key == "chunks") {
            std::istringstream ranges(value);
            std::string word;
            int32_t next = 0;
            while (std::getline(ranges, word, ',')) {
                FrameRange range;
                // The ranges must follow on from frame 0 without gap or overlap: "0-119,120-249"
                // passes, "0-119,121-249" does not.
                if (!parseFrameRange(word, range) || range.first != next) return false;
                next = range.last + 1;
                parsed.chunks.push_back(range);
            }
            haveChunks = !parsed.chunks.empty();
        }
    }
    if (!haveExport || !haveOptions || !haveChunks) return false;
    // Assigned only here, so a refused text leaves the caller's record as it was.
    record = parsed;
    return true;
}

// The chunk lists are not compared: a different split is no hindrance, since the found one is
// used.
std::string recordMismatch(const EncodeRecord& found, const EncodeRecord& wanted) {
    if (found.exportText != wanted.exportText) {
        return "another export (" + found.exportText + "; this one is " + wanted.exportText + ")";
    }
    if (found.optionsText != wanted.optionsText) {
        return "other options (" + found.optionsText + "; now " + wanted.optionsText + ")";
    }
    return "";
}
