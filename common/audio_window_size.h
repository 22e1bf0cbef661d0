// How much audio the plug-in keeps for re-reading with random access off:
// the audio of the last 26 frames it has read, one block per frame. The
// plug-in's audio server holds exactly that many blocks; a client that
// re-reads audio tells from it whether a frame's audio is still there.
#pragma once

constexpr int audioWindowFrames = 26;
