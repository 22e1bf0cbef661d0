/*
 * Puts two independent halves on one line: what the channel told of itself, or the problem in its
 * place, then the status window's counts, or that none was found.
 */
#include "client/commands/served_list.h"

std::string servedLine(const ServedEntry& entry) {
    std::string line = entry.name + ": ";
    if (entry.hasInfo) {
        const ChannelInfo& i = entry.info;
        line += i.hasVideo() ? std::to_string(i.width) + "x" + std::to_string(i.height) : std::string("no video");
        line += " at " + std::to_string(i.rate) + "/" + std::to_string(i.scale) + ", " + std::to_string(i.frameCount) +
                " frames, " + (i.hasAudio() ? "audio " + audioText(i) : "no audio");
    } else {
        line += entry.problem;
    }
    line += "; ";
    // Tested apart from hasInfo, so an entry whose channel gave no info can still show its counts.
    if (entry.hasCounts) {
        line += "its status window shows video frame " + std::to_string(entry.videoRead) + ", audio frame " +
                std::to_string(entry.audioRead);
    } else {
        line += "no status window of it found";
    }
    return line;
}
