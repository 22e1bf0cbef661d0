// The seam between the plug-in's logic and the operating system.
//
// Every operating-system call the portable core makes goes through these few
// functions. platform_win32.cpp implements them with the real Win32 API and the
// C run-time; testing/native_platform/platform_native.cpp implements them for
// the native unit tests (message boxes recorded instead of shown, the fixed
// c:\ paths mapped into a test directory, kernel objects living inside the
// test process). It serves the plug-in alone: the reference client has its
// own files at its edges, and what both need of the run-time (the 64-bit seek
// of a WAV file) is in common/file_seek.h.
// All functions are called on the host's thread that runs the selector.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// ---- user messages -------------------------------------------------------
// A message box with no owner window and a single OK button; blocks until
// the user dismisses it.
void showMessage(const char* text, const char* caption);

// ---- files ---------------------------------------------------------------
// fopen with the run-time's modes ("w" text, "wb" raw, "a+", "r" ...).
std::FILE* openFile(const char* path, const char* mode);
// Deletes a file; true on success.
bool removeFile(const char* path);

// ---- clocks --------------------------------------------------------------
// The calendar clock in whole seconds (time()).
int32_t secondsNow();
// The wall clock with milliseconds (seconds since the epoch and 0..999).
void wallClock(int32_t* seconds, int32_t* milliseconds);
// The local time as "HH:MM:SS" and the local date as "MM/DD/YY"; each buffer
// takes at least 9 bytes.
void localTimeText(char* out);
void localDateText(char* out);

// ---- text ----------------------------------------------------------------
// printf-style formatting with the rules of wvsprintfA (integers, characters,
// strings), at most capacity bytes with the terminator.
void formatV(char* out, std::size_t capacity, const char* format, std::va_list args);

// ---- channel kernel objects ---------------------------------------------
using Handle = void*;

// Each returns null when the object cannot be created; an existing object of
// that name is opened and used as it is.
Handle createMutex(const char* name);                  // not owned at creation
Handle createEvent(const char* name);                  // auto-reset, not signalled
Handle createSection(const char* name, int32_t size);  // paging-file backed, read/write
// Maps the whole section; *mappedBytes receives the usable size of the view,
// which may be smaller than asked for when the section already existed.
void* mapSection(Handle section, std::size_t* mappedBytes);
void unmapSection(void* view);
void signalEvent(Handle event);
void closeHandle(Handle handle);

// The serve loop's wait: the request event, or input of the kinds
// QS_KEY|QS_MOUSEMOVE|QS_MOUSEBUTTON|QS_POSTMESSAGE|QS_TIMER|QS_PAINT|QS_HOTKEY,
// at most 1000 ms. 0 request, 1 input, 258 time-out, anything else failed.
constexpr uint32_t waitRequest = 0;
constexpr uint32_t waitInput = 1;
constexpr uint32_t waitTimeout = 258;
uint32_t waitForRequest(Handle requestEvent);

}  // namespace platform
