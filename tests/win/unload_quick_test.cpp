// The check on every run of the suite that the plug-in gives back what a
// load takes: 50 loads and unloads of the real module in this process, with
// no call and then with the startup selector each time, and the handles and
// the lowest free TLS index after the 10th and the 50th compared. A runtime piece that keeps a handle
// or a TLS index per load (the exception runtime's threads library did both)
// shows here as 40 more. After every unload the module must be gone.
#include <gtest/gtest.h>

#include <vector>

#include "host/host_footprint.h"
#include "host/host_timeline.h"
#include "support/test_support.h"

namespace {

constexpr int warmUpLoads = 10;
constexpr int loads = 50;

// One load and unload; with askStartup the startup selector in between, as
// a host's rescan does, without it nothing at all (the runtime's attach and
// detach alone).
void loadAndUnload(bool askStartup) {
    wintest::PluginModule plugin;
    ASSERT_NE(plugin.handle(), nullptr);
    if (!askStartup) return;
    HostTimeline host{TimelineOptions{}};
    std::vector<unsigned char> record(0x200, 0xAB);
    EXPECT_EQ(plugin.call(0, &host.callbacks(), record.data()), 0);
}

TEST(UnloadQuick, FiftyLoadsKeepNoHandleAndNoTlsIndex) {
    for (bool askStartup : {false, true}) {
        SCOPED_TRACE(askStartup ? "with the startup selector" : "load and unload only");
        // The first measure opens what the probes themselves need (the window
        // station and desktop of this process, for the window count).
        Footprint warm = Footprint::measure();
        for (int load = 1; load <= loads; ++load) {
            loadAndUnload(askStartup);
            ASSERT_EQ(GetModuleHandleA("CM-Tarnello.prm"), nullptr) << "still loaded after unload " << load;
            if (load == warmUpLoads) warm = Footprint::measure();
        }
        const Footprint end = Footprint::measure();
        EXPECT_EQ(end.freeTls, warm.freeTls) << "TLS indexes kept by " << loads - warmUpLoads << " loads";
        // Room for a handle the system may open on its own meanwhile.
        EXPECT_LE(end.handles, warm.handles + 2) << "handles kept by " << loads - warmUpLoads << " loads";
        EXPECT_EQ(end.threads, warm.threads);
        EXPECT_EQ(end.images, warm.images);
    }
}

}  // namespace
