// Native implementation of the platform seam for the unit tests.
#include "native_test_hooks.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

// One object stands for all handles opened under its kind and name. The references count open
// handles and mapped views together, and the object goes away with the last of them.
struct KernelObject {
    enum Kind { mutexKind, eventKind, sectionKind } kind;
    std::string name;
    int references = 1;
    bool signalled = false;
    std::vector<unsigned char> memory;  // sections only
};

// The lock guards the named objects and the pending input. The setters for clock, file root,
// faults, wait time and hook take no lock, so a test calls them while no other thread is using
// those values.
struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, KernelObject*> byName;
    std::vector<test::Message> messages;
    std::string root = ".";
    bool fixedClock = false;
    int64_t clockMs = 0;
    int waitMs = 1000;
    int pendingInput = 0;
    bool (*waitHook)(void*) = nullptr;
    void* waitHookContext = nullptr;
    int live = 0;
    bool faultsArmed = false;
    test::FileFaults faults;
};

State& state() {
    // Built on first use, so it is ready even for a call made while other globals are still being
    // constructed.
    static State s;
    return s;
}

Handle createObject(KernelObject::Kind kind, const char* name, int32_t size) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The kind is part of the key, so a mutex and a section may share a name: "0:x" and "2:x" are
    // two objects.
    std::string key = std::to_string(kind) + ":" + name;
    auto found = s.byName.find(key);
    if (found != s.byName.end()) {
        // Opening an existing name adds a reference and ignores the size, so a section keeps its
        // first length and contents.
        ++found->second->references;
        return found->second;
    }
    auto* object = new KernelObject{kind, name, 1, false, {}};
    if (kind == KernelObject::sectionKind) {
        // A section without a positive size yields null. This comes before the map entry and the
        // live count, so there is nothing else to undo.
        if (size <= 0) {
            delete object;
            return nullptr;
        }
        object->memory.assign(static_cast<std::size_t>(size), 0);
    }
    s.byName[key] = object;
    ++s.live;
    return object;
}

// The caller must hold the lock. Once the last reference is gone the name is free again, and a
// later create starts with a fresh object.
void release(KernelObject* object) {
    State& s = state();
    if (--object->references > 0) return;
    s.byName.erase(std::to_string(object->kind) + ":" + object->name);
    --s.live;
    delete object;
}

// A raw write-mode file whose chosen operations fail: a stdio stream over
// a descriptor through fopencookie, so the code under test sees an ordinary
// FILE* whose fwrite, fflush, fseek or fclose reports the fault.
struct FaultyFile {
    // Owned by the stream: openFaultyFile allocates it and faultyClose deletes it. The counters
    // are raised before each comparison, so the first operation is number 1 and a setting of 0
    // matches none.
    int fd;
    test::FileFaults faults;
    int writes = 0;
    int seeks = 0;
};

ssize_t faultyWrite(void* cookie, const char* data, size_t size) {
    auto* file = static_cast<FaultyFile*>(cookie);
    // Nothing written, as a full disk reports it: stdio then fails the call
    // that handed these bytes over (a -1 here would make it retry bytewise).
    if (++file->writes == file->faults.failWrite) return 0;
    return ::write(file->fd, data, size);
}

int faultySeek(void* cookie, off64_t* offset, int whence) {
    auto* file = static_cast<FaultyFile*>(cookie);
    if (++file->seeks == file->faults.failSeek) return -1;
    // The position reached is passed back through offset, as fopencookie requires of a seek
    // function.
    off64_t at = ::lseek64(file->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int faultyClose(void* cookie) {
    auto* file = static_cast<FaultyFile*>(cookie);
    // The descriptor is really closed before a fault is reported, so a failing close leaks
    // nothing.
    int result = ::close(file->fd);
    bool fail = file->faults.failClose;
    delete file;
    return fail ? -1 : result;
}

std::FILE* openFaultyFile(const std::string& path, const test::FileFaults& faults) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return nullptr;
    auto* cookie = new FaultyFile{fd, faults};
    cookie_io_functions_t functions{nullptr, faultyWrite, faultySeek, faultyClose};
    std::FILE* file = fopencookie(cookie, "wb", functions);
    // Without a stream, faultyClose will never run, so descriptor and cookie are released here.
    if (file == nullptr) {
        ::close(fd);
        delete cookie;
        return nullptr;
    }
    // The buffering mode has to be chosen before the first operation on the stream.
    if (!faults.buffered) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

}  // namespace

void showMessage(const char* text, const char* caption) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().messages.push_back({text, caption});
}

std::FILE* openFile(const char* path, const char* mode) {
    State& s = state();
    // The faults serve one file only: the first "wb" open uses them up, even if that open fails.
    // Opens in other modes leave them armed.
    if (s.faultsArmed && std::strcmp(mode, "wb") == 0) {
        s.faultsArmed = false;
        return openFaultyFile(test::mapPath(path), s.faults);
    }
    return std::fopen(test::mapPath(path).c_str(), mode);
}

bool removeFile(const char* path) { return std::remove(test::mapPath(path).c_str()) == 0; }

int32_t secondsNow() {
    State& s = state();
    // Whole seconds, rounded down: a clock at 12345 ms gives 12 here, while wallClock() gives 12
    // and 345.
    if (s.fixedClock) return static_cast<int32_t>(s.clockMs / 1000);
    return static_cast<int32_t>(std::time(nullptr));
}

void wallClock(int32_t* seconds, int32_t* milliseconds) {
    State& s = state();
    int64_t ms =
        s.fixedClock
            ? s.clockMs
            : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    *seconds = static_cast<int32_t>(ms / 1000);
    *milliseconds = static_cast<int32_t>(ms % 1000);
}

namespace {
// Local time follows the fixed clock when a test has set one.
void localText(char* out, const char* pattern) {
    std::time_t now = static_cast<std::time_t>(secondsNow());
    std::tm parts{};
    localtime_r(&now, &parts);
    // Both patterns give eight characters, such as "09:05:07", so out needs nine bytes with the
    // closing zero.
    std::strftime(out, 9, pattern, &parts);
}
}  // namespace

void localTimeText(char* out) { localText(out, "%H:%M:%S"); }
void localDateText(char* out) { localText(out, "%m/%d/%y"); }

void formatV(char* out, std::size_t capacity, const char* format, std::va_list args) {
    std::vsnprintf(out, capacity, format, args);
}

Handle createMutex(const char* name) { return createObject(KernelObject::mutexKind, name, 0); }
Handle createEvent(const char* name) { return createObject(KernelObject::eventKind, name, 0); }
Handle createSection(const char* name, int32_t size) { return createObject(KernelObject::sectionKind, name, size); }

void* mapSection(Handle section, std::size_t* mappedBytes) {
    auto* object = static_cast<KernelObject*>(section);
    std::lock_guard<std::mutex> guard(state().lock);
    ++object->references;  // a view keeps its section alive, as on Windows
    *mappedBytes = object->memory.size();
    // The view is the section's own storage, shared by everyone who maps it. The vector is never
    // resized after creation, so the pointer holds as long as the object does.
    return object->memory.data();
}

void unmapSection(void* view) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // A view is known only by its address, so the sections are searched for it. The return
    // straight after release() matters: release() may erase the very map entry the loop stands on.
    for (auto& entry : s.byName) {
        KernelObject* object = entry.second;
        if (object->kind == KernelObject::sectionKind && object->memory.data() == view) {
            release(object);
            return;
        }
    }
}

void signalEvent(Handle event) {
    State& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        static_cast<KernelObject*>(event)->signalled = true;
    }
    // All waits share one condition variable, so every waiter is woken and checks its own event.
    s.changed.notify_all();
}

void closeHandle(Handle handle) {
    std::lock_guard<std::mutex> guard(state().lock);
    // A section that is still mapped survives this, because its view holds a reference of its own.
    release(static_cast<KernelObject*>(handle));
}

uint32_t waitForRequest(Handle requestEvent) {
    State& s = state();
    // The hook runs before the lock is taken, so it may itself call functions that lock, such as
    // signalEvent(). The mutex is not recursive.
    if (s.waitHook != nullptr && s.waitHook(s.waitHookContext)) return waitRequest;
    auto* event = static_cast<KernelObject*>(requestEvent);
    std::unique_lock<std::mutex> guard(s.lock);
    if (event == nullptr) return 0xFFFFFFFFu;  // WAIT_FAILED
    // The condition is tested before sleeping, so a signal or input that came before the call is
    // not lost.
    bool woke = s.changed.wait_for(guard, std::chrono::milliseconds(s.waitMs),
                                   [&] { return event->signalled || s.pendingInput > 0; });
    if (!woke) return waitTimeout;
    // A request goes ahead of input. If both are there, this call clears the event and the input
    // stays for the next call. The event thus resets itself, and one signal ends one wait.
    if (event->signalled) {
        event->signalled = false;
        return waitRequest;
    }
    --s.pendingInput;
    return waitInput;
}

namespace test {

std::vector<Message>& messages() { return state().messages; }
void clearMessages() { state().messages.clear(); }

void setFileRoot(const std::string& root) { state().root = root; }

void setFileFaults(const FileFaults& faults) {
    // Keeps a copy, so the caller's object may go away; a second call before the open replaces the
    // first.
    state().faults = faults;
    state().faultsArmed = true;
}
void clearFileFaults() { state().faultsArmed = false; }

std::string mapPath(const char* path) {
    std::string p = path;
    // With root ".", "C:\Exports\a.avi" becomes "./Exports/a.avi". A path without that prefix only
    // has its backslashes turned, so "a\b" becomes "a/b".
    if (p.size() >= 3 && (p[0] == 'c' || p[0] == 'C') && p[1] == ':' && p[2] == '\\') {
        p = state().root + "/" + p.substr(3);
    }
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    return p;
}

void setClock(int32_t seconds, int32_t milliseconds) {
    state().fixedClock = true;
    state().clockMs = int64_t{seconds} * 1000 + milliseconds;
}
// Moves only the fixed clock, so it shows no effect while the real clock is in use.
void advanceClock(int32_t milliseconds) { state().clockMs += milliseconds; }
void useRealClock() { state().fixedClock = false; }

void setWaitMilliseconds(int milliseconds) { state().waitMs = milliseconds; }

void setWaitHook(bool (*hook)(void* context), void* context) {
    state().waitHook = hook;
    state().waitHookContext = context;
}

void postInput() {
    {
        std::lock_guard<std::mutex> guard(state().lock);
        ++state().pendingInput;
    }
    state().changed.notify_all();
}

int liveObjects() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().live;
}

namespace {
// The caller must hold the lock. The object returned carries no new reference.
KernelObject* find(KernelObject::Kind kind, const char* name) {
    auto found = state().byName.find(std::to_string(kind) + ":" + name);
    return found == state().byName.end() ? nullptr : found->second;
}
}  // namespace

// Unlike mapSection(), this adds no reference, so there is nothing to unmap, and the pointer is
// good only while someone else keeps the section open.
void* openSectionView(const char* name, std::size_t* bytes) {
    std::lock_guard<std::mutex> guard(state().lock);
    KernelObject* object = find(KernelObject::sectionKind, name);
    if (object == nullptr) return nullptr;
    *bytes = object->memory.size();
    return object->memory.data();
}

void* findEvent(const char* name) {
    std::lock_guard<std::mutex> guard(state().lock);
    return find(KernelObject::eventKind, name);
}

bool waitEvent(const char* name, int timeoutMs) {
    State& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    // Looked up once: an event created later is not waited for, and one that is found must stay
    // open until the wait ends.
    KernelObject* event = find(KernelObject::eventKind, name);
    if (event == nullptr) return false;
    bool woke = s.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return event->signalled; });
    // Takes the signal, as waitForRequest() does, so a second wait needs a new one.
    if (woke) event->signalled = false;
    return woke;
}

}  // namespace test
}  // namespace platform
