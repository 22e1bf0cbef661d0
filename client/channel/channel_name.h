// What a user types as a channel's NAME, made into the name the plug-in
// serves under. Users paste the status window's own line or type the file
// name as they remember it, so the client takes IPCSource("clip.avi0") (and
// IPCSource(clip.avi0), as cmd.exe passes it) and applies the plug-in's rule
// for names: the letters A to Z lowered, nothing else changed. Pure text,
// for the native tests.
#pragma once

#include <string>
#include <vector>

#include "common/object_name.h"

// The channel name in `typed`.
std::string channelNameOf(const std::string& typed);

// The channel of IPCSource("NAME") as a status window shows it, or "" for
// any other text.
std::string channelOfCommandLine(const std::string& line);

// The served names that a typo of `typed` would likely be: those within two
// edits (a letter or digit left out, added, changed or two swapped) once
// letters' case and blanks are ignored, and those that `typed` is with only
// the segment's digit left out ("clip.avi" for "clip.avi0"); nearest first.
std::vector<std::string> nearMatches(const std::string& typed, const std::vector<std::string>& served);

// "clip.avi0, intro.avi0", or "none" for an empty list.
std::string channelList(const std::vector<std::string>& names);
