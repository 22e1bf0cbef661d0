// hostile-writer.exe: a client that never asks anything and writes the
// request fields of a channel's block in a tight loop, with random request
// types and numbers, while other clients are being served. The test that
// starts it controls it through three named events of its own making:
//
//   hostile-writer.exe CHANNEL RUN ACK QUIT
//
// It writes only while RUN (manual reset) is set. Each time it finds RUN
// cleared it stops, signals ACK (auto reset) and waits; each time RUN is set
// again it signals ACK before its next write. So the acknowledgements
// alternate, and once the test has seen the one of a pause no write of this
// process is in flight. QUIT ends it. It prints the number of writes and
// exits 0; 2 when the channel or the events cannot be opened.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <random>
#include <string>

#include "common/shared_block.h"

namespace {

// Mostly the three request types, with numbers near an export and far from
// it, and the ends of the 32-bit range.
struct Values {
    std::mt19937 random{1};
    int32_t any() { return static_cast<int32_t>(random()); }
    int32_t type() {
        uint32_t pick = random() % 8;
        return pick < 6 ? static_cast<int32_t>(pick / 2) : any();
    }
    int32_t number() {
        switch (random() % 6) {
            case 0:
                return any();
            case 1:
                return random() % 2 == 0 ? INT32_MAX : INT32_MIN;
            case 2:
                return -static_cast<int32_t>(random() % 1000);
            default:
                return static_cast<int32_t>(random() % 200000);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: hostile-writer.exe CHANNEL RUN ACK QUIT\n");
        return 2;
    }
    const std::string channel = argv[1];
    HANDLE run = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    HANDLE ack = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
    HANDLE section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, ("Tarnello__data__" + channel).c_str());
    void* view = section != nullptr ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (run == nullptr || ack == nullptr || quit == nullptr || view == nullptr) {
        std::fprintf(stderr, "hostile-writer: cannot open the channel %s or the events\n", channel.c_str());
        return 2;
    }
    SharedBlock& block = *static_cast<SharedBlock*>(view);
    Values values;
    long long writes = 0;
    HANDLE runOrQuit[2] = {run, quit};
    for (;;) {
        if (WaitForSingleObject(quit, 0) == WAIT_OBJECT_0) break;
        if (WaitForSingleObject(run, 0) != WAIT_OBJECT_0) {
            SetEvent(ack);  // every write of this process is done
            if (WaitForMultipleObjects(2, runOrQuit, FALSE, INFINITE) != WAIT_OBJECT_0) break;
            SetEvent(ack);  // and now it writes again
            continue;
        }
        for (int i = 0; i < 1024; ++i) {
            storeShared(block, offsetof(SharedBlock, requestType), values.type());
            storeShared(block, offsetof(SharedBlock, param1), values.number());
            storeShared(block, offsetof(SharedBlock, param2), values.number());
        }
        writes += 1024;
    }
    std::printf("hostile-writer: %lld writes\n", writes);
    UnmapViewOfFile(view);
    CloseHandle(section);
    return 0;
}
