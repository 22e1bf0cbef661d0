// locks: desktop
// The settings dialog of the real plug-in, run by selector 5 on a thread of
// its own (the host's thread), driven from the test's thread the way a
// person's typing, clicks and close requests arrive; and the stand-in host's
// settings command with its scripted dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "resources/resource_ids.h"
#include "settings/compile_settings.h"
#include "drivers/settings_dialog_driver.h"
#include "support/test_support.h"
#include "drivers/window_watcher.h"

namespace {

// Runs the plug-in's settings dialog many times over and compares the block it leaves in the setup
// record with what the user's actions should have produced. Settings first become a checksummed
// block, which a session hands to the plug-in on a second thread while the test's thread works the
// controls through a driver. Events keep the two threads in step: results may be read once the
// session reports it has finished, and the second thread stays alive until the session is
// destroyed. The blocks handed out by the allocator stay in this list until the process ends,
// because a setup record only points to its block.
std::vector<std::unique_ptr<unsigned char[]>> hostBlocks;

void* TARNELLO_CALL allocateBlock(int32_t size) {
    hostBlocks.emplace_back(new unsigned char[static_cast<size_t>(size)]);
    // The filler is not zero, so a field that the saving code leaves unwritten does not pass for a
    // stored 0.
    std::memset(hostBlocks.back().get(), 0xCD, static_cast<size_t>(size));
    return hostBlocks.back().get();
}

// Of the services offered, just the memory entry is filled in; the others are null or 0. The same
// callbacks serve saveSettings in this process and the plug-in's selector call.
MemoryServices memory{allocateBlock};
ServiceTable services{0, nullptr, nullptr, 0, &memory};
HostCallbacks host{0, &services};

CompileSettings defaults() {
    CompileSettings s;
    s.setDefaults();
    return s;
}

// The block the host keeps for a record, written by this process's own copy
// of the settings code.
StoredSettings blockOf(const CompileSettings& s) {
    // This overwrites the settings shared by the whole process, so each call has to start from a
    // complete record, as defaults() and the helpers built on it supply.
    compileSettings() = s;
    // The record starts without a block, so the save has to obtain one through the host's
    // allocator. The bytes are then copied out, and the caller gets a value that does not depend
    // on that allocation.
    SetupRecord setup{nullptr};
    saveSettings(host, setup);
    StoredSettings block;
    std::memcpy(&block, setup.settingsBlock, sizeof block);
    return block;
}

// Selector 5 of the real plug-in on a thread of its own that plays the
// host's thread; optionally with a host window in the foreground.
class SettingsSession {
public:
    explicit SettingsSession(std::optional<StoredSettings> block, const RECT* hostWindow = nullptr) : block_(block) {
        // The setup record points into this object's own copy of the block, and the plug-in works
        // on it in place. A session must therefore stay where it was built, and the caller's block
        // is not changed.
        if (block_) setup_.settingsBlock = &*block_;
        if (hostWindow != nullptr) hostRect_ = *hostWindow;
        // All three events are manual-reset: once set they stay set, so finished() can be asked
        // again and again and keeps giving the same answer.
        ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { hostThread(); });
        // threadId_ and probe_ are written by the new thread before it sets this event. Waiting
        // here is what makes them usable in the lines that follow.
        WaitForSingleObject(ready_, 10000);
        dialog_ = findSettingsDialog(threadId_, 10000);
        // Without a dialog there is no driver either, so a test has to assert that dialog() is not
        // null before it calls driver().
        if (dialog_ != nullptr) driver_ = std::make_unique<SettingsDialogDriver>(dialog_, *probe_);
    }
    ~SettingsSession() {
        // A zero timeout only asks for the state. A session whose test already closed the dialog
        // skips the forced ending; one that failed an assertion halfway, or only looked at the
        // dialog, is ended here.
        if (!finished(0)) {
            // Leave no dialog behind for the next test: Cancel it, or end
            // the loop with WM_QUIT when the dialog never showed.
            if (dialog_ != nullptr)
                PostMessageA(GetDlgItem(dialog_, IDCANCEL), BM_CLICK, 0, 0);
            else
                PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
            finished(10000);
        }
        // The release comes after the dialog has been dealt with, and the handles are closed only
        // after the join, since the thread waits on release_ and sets done_.
        SetEvent(release_);
        thread_.join();
        for (HANDLE h : {ready_, done_, release_}) CloseHandle(h);
    }

    HWND dialog() const { return dialog_; }
    SettingsDialogDriver& driver() { return *driver_; }
    DWORD threadId() const { return threadId_; }
    bool finished(int timeoutMs) { return WaitForSingleObject(done_, timeoutMs) == WAIT_OBJECT_0; }
    // The result, the quit flag and the quit code are written by the host thread before it sets
    // done_. Read them only after finished() has returned true; until the call returns, the result
    // is -1.
    int32_t result() const { return result_; }
    bool quitLeftInQueue() const { return quitLeft_; }
    int quitCode() const { return quitCode_; }
    // The block as the plug-in left it in the setup record.
    StoredSettings saved() const {
        // A record without a block gives an all-zero copy, so a test that expects values fails on
        // a comparison and not on a null pointer.
        StoredSettings block{};
        if (setup_.settingsBlock != nullptr) std::memcpy(&block, setup_.settingsBlock, sizeof block);
        return block;
    }
    // True only when the session began without a block and the record has one now. A block passed
    // in by the test does not count, even if the plug-in rewrote it.
    bool blockAllocated() const { return setup_.settingsBlock != nullptr && !block_; }

private:
    void hostThread() {
        threadId_ = GetCurrentThreadId();
        // The probe is created and destroyed on the thread that runs the dialog's message loop,
        // while the driver on the test's thread refers to it.
        probe_ = std::make_unique<LoopProbe>();
        HWND hostWindow = nullptr;
        // The default rectangle is empty, which means no host window; any rectangle wider than 0
        // gets one. It is brought to the foreground before ready_ is set and the plug-in is
        // called, so that it is there when the dialog picks its place.
        if (hostRect_.right > hostRect_.left) {
            hostWindow =
                CreateWindowExA(0, "STATIC", "stand-in host", WS_POPUP | WS_CAPTION | WS_VISIBLE, hostRect_.left,
                                hostRect_.top, hostRect_.right - hostRect_.left, hostRect_.bottom - hostRect_.top,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
            SetForegroundWindow(hostWindow);
        }
        SetEvent(ready_);
        result_ = plugin_.call(5, &host, &setup_);
        MSG quit;
        // Looks for WM_QUIT alone and takes it off the queue. Finding one means that the dialog's
        // loop ended on the message but left it for the host's own loop, with its exit code in
        // wParam.
        quitLeft_ = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        if (quitLeft_) quitCode_ = static_cast<int>(quit.wParam);
        SetEvent(done_);
        // Windows destroys a thread's windows when the thread ends. Holding the thread here lets a
        // test see whether the plug-in destroyed the dialog itself, and keeps the probe and the
        // host window for as long as the session needs them.
        WaitForSingleObject(release_, INFINITE);
        // A window can be destroyed only by the thread that created it, so this cannot be left to
        // the destructor.
        if (hostWindow != nullptr) DestroyWindow(hostWindow);
        probe_.reset();
    }

    wintest::PluginModule plugin_;
    std::optional<StoredSettings> block_;
    SetupRecord setup_{nullptr};
    RECT hostRect_{0, 0, 0, 0};
    HANDLE ready_, done_, release_;
    DWORD threadId_ = 0;
    std::unique_ptr<LoopProbe> probe_;
    std::thread thread_;
    HWND dialog_ = nullptr;
    std::unique_ptr<SettingsDialogDriver> driver_;
    int32_t result_ = -1;
    bool quitLeft_ = false;
    int quitCode_ = 0;
};

// Whether a saved block's checksum matches its fields, checked with this
// process's settings code (a mismatch would show a message box).
bool loadsSilently(const StoredSettings& block, WindowWatcher& watcher) {
    // Earlier messages, such as the one about default settings, would otherwise be counted against
    // this block.
    watcher.clearMessages();
    loadSettings(&block);
    // A message box holds up loadSettings until it is answered, so one that appeared has already
    // been seen by the watcher and a wait of 0 ms is enough.
    return watcher.waitForMessages(1, 0) == false;
}

// The plug-in runs inside this process, so its message boxes are answered as well. The watcher is
// a fixture member and thus exists before any session starts; an unanswered box would hold up the
// session's host thread.
class SettingsDialog : public testing::Test {
protected:
    WindowWatcher watcher{true, false};  // answers message boxes of this process
};

// One user session: controls set, buttons pressed (each press followed by
// whether the dialog is then still open), and the values the save must hold.
struct Press {
    const char* button;
    bool openAfter;
};

// The controls in set are applied in order before the first press. The last member has a default,
// so a case that changes nothing between two presses can leave it out.
struct DialogCase {
    const char* name;
    CompileSettings start;
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<Press> presses;
    std::function<void(const StoredSettings&)> expect;
    // Controls set after the first press (seen only if something reads back).
    std::vector<std::pair<std::string, std::string>> setAfterFirstPress = {};
};

CompileSettings withSplit(uint8_t on) {
    CompileSettings s = defaults();
    s.splitSource = on;
    return s;
}

CompileSettings withAudioMode(int32_t mode) {
    CompileSettings s = defaults();
    s.audioMode = mode;
    return s;
}

std::vector<DialogCase> dialogCases() {
    std::vector<DialogCase> cases;
    // Time-outs are stored within 5 to 999. Text without a number counts as too small, so "abc"
    // and an empty box give 5, 1200 gives 999, and 45 stays 45.
    auto timeout = [&](const char* name, const char* text, int32_t seconds) {
        cases.push_back({name, defaults(), {{"timeout", text}}, {{"OK", false}}, [seconds](const StoredSettings& b) {
                             EXPECT_EQ(b.timeoutSeconds, seconds);
                         }});
    };
    timeout("timeout 3", "3", 5);
    timeout("timeout -7", "-7", 5);
    timeout("timeout abc", "abc", 5);
    timeout("timeout empty", "", 5);
    timeout("timeout 1200", "1200", 999);
    timeout("timeout 45", "45", 45);

    // Split on: OK with a time outside 1 ... 999998 keeps the dialog open;
    // the following Cancel saves what the OK read back.
    for (const char* bad : {"0", "-5", "999999"}) {
        // Here 0 and 999999 lie just outside the range. The refused OK has still read the
        // controls, so the Cancel after it stores, for example, split time 999999 together with
        // time-out 45.
        cases.push_back({"split on, time rejected",
                         withSplit(1),
                         {{"split", bad}, {"timeout", "45"}},
                         {{"OK", true}, {"Cancel", false}},
                         [bad](const StoredSettings& b) {
                             EXPECT_EQ(b.splitSource, 1);
                             EXPECT_EQ(b.splitSeconds, std::atoi(bad));
                             EXPECT_EQ(b.timeoutSeconds, 45);
                         }});
    }
    for (const char* good : {"1", "998", "999998"}) {
        // Both ends of the range, 1 and 999998, are accepted, and a single OK closes the dialog.
        cases.push_back({"split on, time accepted",
                         withSplit(1),
                         {{"split", good}},
                         {{"OK", false}},
                         [good](const StoredSettings& b) {
                             EXPECT_EQ(b.splitSource, 1);
                             EXPECT_EQ(b.splitSeconds, std::atoi(good));
                         }});
    }
    // With the split box off there is no range check: 999999, refused above, is stored as it is,
    // and text without a number becomes 0.
    const struct {
        const char* text;
        int32_t seconds;
    } splitOff[] = {{"abc", 0}, {"-20", -20}, {"0", 0}, {"999999", 999999}};
    for (const auto& off : splitOff) {
        // The lambda captures a copy of the number because it runs long after this loop and its
        // table are gone.
        int32_t seconds = off.seconds;
        cases.push_back({"split off stores any time",
                         withSplit(0),
                         {{"split", off.text}},
                         {{"OK", false}},
                         [seconds](const StoredSettings& b) {
                             EXPECT_EQ(b.splitSource, 0);
                             EXPECT_EQ(b.splitSeconds, seconds);
                         }});
    }
    // The box is clicked on in the dialog, not loaded on.
    cases.push_back({"split switched on in the dialog, time 0",
                     withSplit(0),
                     {{"splitsource", "1"}, {"split", "0"}},
                     {{"OK", true}, {"Cancel", false}},
                     [](const StoredSettings& b) {
                         // The record was loaded with split off, so a stored 1 and a refused OK
                         // both show that the box is read from the dialog at the press and not
                         // taken from the loaded record.
                         EXPECT_EQ(b.splitSource, 1);
                         EXPECT_EQ(b.splitSeconds, 0);
                     }});
    // A close request reads the controls as OK does, hence log 1 in the block, but a split time of
    // 0 does not keep the dialog open.
    cases.push_back({"close request with split on and time 0",
                     withSplit(1),
                     {{"split", "0"}, {"log", "1"}},
                     {{"Close", false}},
                     [](const StoredSettings& b) {
                         EXPECT_EQ(b.splitSource, 1);
                         EXPECT_EQ(b.splitSeconds, 0);
                         EXPECT_EQ(b.createLog, 1);
                     }});
    cases.push_back({"OK then Cancel keeps what OK read back, not what came after",
                     withSplit(1),
                     {{"split", "0"}, {"timeout", "45"}, {"wav", "1"}, {"script", "0"}},
                     {{"OK", true}, {"Cancel", false}},
                     [](const StoredSettings& b) {
                         // The block holds 45 and not 77, and random access stays 0: the second
                         // set of changes was made after OK had read the controls, and Cancel does
                         // not read them again.
                         EXPECT_EQ(b.timeoutSeconds, 45);
                         EXPECT_EQ(b.saveWav, 1);
                         EXPECT_EQ(b.createScript, 0);
                         EXPECT_EQ(b.randomAccess, 0);
                     },
                     {{"timeout", "77"}, {"random", "1"}}});
    cases.push_back({"Cancel alone saves the loaded values",
                     defaults(),
                     {{"timeout", "45"}, {"log", "1"}, {"wavpath", "D:\\x.wav"}},
                     {{"Cancel", false}},
                     [](const StoredSettings& b) {
                         // None of the three edits arrives: the block has the default 90 seconds,
                         // no log, and the default path with its trailing space.
                         EXPECT_EQ(b.timeoutSeconds, 90);
                         EXPECT_EQ(b.createLog, 0);
                         EXPECT_STREQ(b.wavPath, "C:\\audio_out.wav ");
                     }});
    // The length is 3 + 113 + 4 = 120 characters. The first 99 are the drive prefix and 96
    // letters, so the extension is cut off too.
    std::string longPath = "C:\\" + std::string(113, 'w') + ".wav";
    cases.push_back(
        {"120-character WAV path stored as its first 99",
         defaults(),
         {{"wavpath", longPath}},
         {{"OK", false}},
         [longPath](const StoredSettings& b) { EXPECT_EQ(std::string(b.wavPath), longPath.substr(0, 99)); }});
    // Each box is set to the opposite of its default except split source, which is left alone and
    // must come back as 0. Switching it on would bring in the range check of the split time.
    cases.push_back(
        {"every check box flipped",
         defaults(),
         {{"log", "1"}, {"timeouton", "0"}, {"script", "0"}, {"wav", "1"}, {"random", "1"}, {"benchmark", "1"}},
         {{"OK", false}},
         [](const StoredSettings& b) {
             EXPECT_EQ(b.createLog, 1);
             EXPECT_EQ(b.timeoutEnabled, 0);
             EXPECT_EQ(b.createScript, 0);
             EXPECT_EQ(b.saveWav, 1);
             EXPECT_EQ(b.randomAccess, 1);
             EXPECT_EQ(b.benchmark, 1);
             EXPECT_EQ(b.splitSource, 0);
         }});
    // The last click leaves the box with the focus; it still reads as checked.
    cases.push_back({"focused check box read on close",
                     defaults(),
                     {{"random", "1"}},
                     {{"Close", false}},
                     [](const StoredSettings& b) { EXPECT_EQ(b.randomAccess, 1); }});
    // An unlisted mode 3 is shown as Auto Safe, as the radio button test below checks, and that
    // button reads back as 0.
    cases.push_back({"audio mode 3 stored as 0", withAudioMode(3), {}, {{"OK", false}}, [](const StoredSettings& b) {
                         EXPECT_EQ(b.audioMode, 0);
                     }});
    // Mode 7 selects none of the three buttons, so there is nothing to read back and the loaded
    // number survives.
    cases.push_back({"audio mode 7 left as 7", withAudioMode(7), {}, {{"OK", false}}, [](const StoredSettings& b) {
                         EXPECT_EQ(b.audioMode, 7);
                     }});
    cases.push_back({"Safe clicked over Auto Safe",
                     withAudioMode(0),
                     {{"audio", "safe"}},
                     {{"OK", false}},
                     [](const StoredSettings& b) { EXPECT_EQ(b.audioMode, 1); }});
    return cases;
}

TEST_F(SettingsDialog, UserSessionsSaveWhatTheDialogReadBack) {
    for (const DialogCase& c : dialogCases()) {
        SCOPED_TRACE(c.name);
        // A new session for each case gives the plug-in a fresh block, so no case sees the values
        // saved by the one before it.
        SettingsSession session(blockOf(c.start));
        ASSERT_NE(session.dialog(), nullptr);
        SettingsDialogDriver& d = session.driver();
        std::string error;
        for (const auto& kv : c.set) ASSERT_TRUE(d.apply(kv.first, kv.second, &error)) << error;
        for (size_t i = 0; i < c.presses.size(); ++i) {
            ASSERT_TRUE(d.press(c.presses[i].button, &error)) << error;
            // settle() tells whether the dialog is still open once the press has taken effect. For
            // a refused OK that must be true, or the next press would have no dialog to go to.
            EXPECT_EQ(d.settle(), c.presses[i].openAfter) << "after " << c.presses[i].button;
            if (i == 0) {
                for (const auto& kv : c.setAfterFirstPress) ASSERT_TRUE(d.apply(kv.first, kv.second, &error));
            }
        }
        // The block belongs to the host thread until the selector call has returned, so saved()
        // has to wait for this.
        ASSERT_TRUE(session.finished(60000));
        EXPECT_EQ(session.result(), 0);
        StoredSettings saved = session.saved();
        c.expect(saved);
        EXPECT_TRUE(loadsSilently(saved, watcher)) << "checksum of the saved block";
        // The host thread is still held at this point, so a vanished window was destroyed by the
        // plug-in and not by the end of its thread.
        EXPECT_FALSE(IsWindow(session.dialog())) << "dialog destroyed";
    }
}

TEST_F(SettingsDialog, ShowsTheLoadedRecord) {
    // Modes 0 and 3 both show Auto Safe, and mode 7 leaves all three buttons clear.
    const struct {
        const char* name;
        int32_t audioMode;
        bool safe, autoSmart, autoSafe;
    } radios[] = {
        {"mode 0", 0, false, false, true}, {"mode 1", 1, true, false, false},  {"mode 2", 2, false, true, false},
        {"mode 3", 3, false, false, true}, {"mode 7", 7, false, false, false},
    };
    for (const auto& r : radios) {
        SCOPED_TRACE(r.name);
        CompileSettings s = defaults();
        s.audioMode = r.audioMode;
        // Values that OK would change or refuse are shown as loaded: 1234 is not cut to 999 on
        // display, nor is -5 replaced. No button is pressed here; the session's destructor cancels
        // the dialog.
        s.timeoutSeconds = 1234;
        s.splitSeconds = -5;
        s.createLog = 1;
        s.timeoutEnabled = 2;  // not 1: shown unchecked
        s.randomAccess = 1;
        std::strcpy(s.wavPath, "E:\\out put.wav");
        SettingsSession session(blockOf(s));
        ASSERT_NE(session.dialog(), nullptr);
        SettingsDialogView v = session.driver().view();
        EXPECT_EQ(v.safe, r.safe);
        EXPECT_EQ(v.autoSmart, r.autoSmart);
        EXPECT_EQ(v.autoSafe, r.autoSafe);
        EXPECT_EQ(v.timeout, "1234");
        EXPECT_EQ(v.split, "-5");
        EXPECT_EQ(v.wavPath, "E:\\out put.wav");
        EXPECT_TRUE(v.log);
        EXPECT_FALSE(v.timeoutOn);
        EXPECT_TRUE(v.script);
        EXPECT_FALSE(v.splitSource);
        EXPECT_FALSE(v.wav);
        EXPECT_TRUE(v.random);
        EXPECT_FALSE(v.benchmark);
    }
}

TEST_F(SettingsDialog, TemplateAsDesigned) {
    SettingsSession session(blockOf(defaults()));
    HWND dialog = session.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowWatcher::windowText(dialog), "Settings plugin");
    LONG style = GetWindowLongA(dialog, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    // WS_CAPTION consists of two style bits, so the masked value is compared as a whole; a test
    // for non-zero would also accept a plain border.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_FALSE(style & WS_SYSMENU) << "no system menu, no close box";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
    // These two can show a loaded mode but cannot be chosen by the user. The scripted run at the
    // end relies on this for its failing step.
    for (int id : {IDC_SET_AUTOSMART, IDC_SET_AUTOSAFE}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
    for (int id : {IDC_SET_SAFE, IDC_SET_LOG, IDC_SET_TIMEOUT_ON, IDC_SET_SCRIPT, IDC_SET_SPLIT, IDC_SET_WAV,
                   IDC_SET_RANDOM, IDC_SET_BENCHMARK, IDC_SET_TIMEOUT, IDC_SET_SPLIT_TIME, IDC_SET_WAV_PATH}) {
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
    }
    // ES_NUMBER filters typed characters only. Other text can still get into the box, which is why
    // the sessions above also try "-7" and "abc".
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, IDC_SET_TIMEOUT), GWL_STYLE) & ES_NUMBER);
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, IDC_SET_TIMEOUT), GWL_STYLE) & ES_RIGHT);
    // The edits take texts longer than their boxes: no limit is set.
    std::string longText(300, '7');
    session.driver().type(IDC_SET_SPLIT_TIME, longText);
    EXPECT_EQ(session.driver().view().split, longText);
}

// Every control with an id where the dialog units of the template put it,
// of the kind it is meant to be, with its text.
TEST_F(SettingsDialog, ControlsAtTheirTemplatePlaces) {
    const struct {
        int id;
        const char* className;
        LONG buttonType;  // BS_* for buttons, -1 otherwise
        const char* text;
        RECT units;  // left, top, width, height
    } controls[] = {
        {IDOK, "Button", BS_DEFPUSHBUTTON, "OK", {127, 15, 50, 14}},
        {IDCANCEL, "Button", BS_PUSHBUTTON, "Cancel", {128, 37, 50, 14}},
        {IDC_SET_SAFE, "Button", BS_AUTORADIOBUTTON, "Safe", {20, 25, 31, 10}},
        {IDC_SET_AUTOSMART, "Button", BS_AUTORADIOBUTTON, "Auto Smart", {20, 40, 51, 10}},
        {IDC_SET_AUTOSAFE, "Button", BS_AUTORADIOBUTTON, "Auto Safe", {20, 55, 47, 10}},
        {IDC_SET_AUDIO_GROUP, "Button", BS_GROUPBOX, "Audio mode", {10, 10, 75, 65}},
        {IDC_SET_TIMEOUT_LABEL, "Static", -1, "Time out :", {35, 183, 32, 8}},
        {IDC_SET_TIMEOUT, "Edit", -1, nullptr, {75, 180, 21, 14}},
        {IDC_SET_LOG, "Button", BS_AUTOCHECKBOX, "Create logfile", {115, 115, 57, 10}},
        {IDC_SET_GENERAL_GROUP, "Button", BS_GROUPBOX, "General", {10, 85, 185, 140}},
        {IDC_SET_TIMEOUT_ON, "Button", BS_AUTOCHECKBOX, "Time Out", {20, 100, 45, 10}},
        {IDC_SET_SCRIPT, "Button", BS_AUTOCHECKBOX, "Create trn file", {115, 100, 61, 10}},
        {IDC_SET_SPLIT, "Button", BS_AUTOCHECKBOX, "Split source", {20, 130, 53, 10}},
        {IDC_SET_SPLIT_TIME, "Edit", -1, nullptr, {75, 200, 40, 14}},
        {IDC_SET_WAV, "Button", BS_AUTOCHECKBOX, "Save audio to WAV", {20, 115, 79, 10}},
        {IDC_SET_WAV_PATH, "Edit", -1, nullptr, {76, 159, 111, 14}},
        {IDC_SET_RANDOM, "Button", BS_AUTOCHECKBOX, "Random acces", {115, 130, 64, 10}},
        {IDC_SET_BENCHMARK, "Button", BS_AUTOCHECKBOX, "Benchmark ", {113, 62, 76, 12}},
    };
    SettingsSession session(blockOf(defaults()));
    HWND dialog = session.dialog();
    ASSERT_NE(dialog, nullptr);
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    for (const auto& c : controls) {
        SCOPED_TRACE(c.id);
        HWND item = GetDlgItem(dialog, c.id);
        ASSERT_NE(item, nullptr);
        char className[32] = "";
        GetClassNameA(item, className, sizeof className);
        EXPECT_STREQ(className, c.className);
        LONG style = GetWindowLongA(item, GWL_STYLE);
        // BS_PUSHBUTTON has the value 0, so a push button is told from "no button" by the sign.
        // The types are numbers in the low bits and not separate flags, hence the mask and the
        // comparison for equality.
        if (c.buttonType >= 0) {
            EXPECT_EQ(style & BS_TYPEMASK, c.buttonType);
        }
        // The edits have no text in the table, because what they show comes from the loaded record
        // and not from the template.
        if (c.text != nullptr) {
            EXPECT_EQ(WindowWatcher::windowText(item), c.text);
        }
        // The dialog manager scales position and size each on its own.
        RECT scaled = c.units;
        MapDialogRect(dialog, &scaled);
        // Scaling left + width in one go can differ by a pixel. With 6 pixels to 4 horizontal
        // units, the time-out box at 75 with width 21 gives 113 + 32 = 145, while 96 units give
        // 144.
        RECT expected{scaled.left, scaled.top, scaled.left + scaled.right, scaled.top + scaled.bottom};
        RECT actual;
        GetWindowRect(item, &actual);
        // GetWindowRect answers in screen coordinates; taking off the client origin makes them
        // comparable with the template's.
        OffsetRect(&actual, -origin.x, -origin.y);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right, expected.right);
        EXPECT_EQ(actual.bottom, expected.bottom);
    }
    // Split time and WAV path scroll horizontally; the time-out does not.
    for (int id : {IDC_SET_SPLIT_TIME, IDC_SET_WAV_PATH}) {
        EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE) & ES_AUTOHSCROLL) << id;
    }
    // One group of radio buttons, begun by "Safe" and ended by the group box.
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, IDC_SET_SAFE), GWL_STYLE) & WS_GROUP);
    // WS_GROUP on either of these would begin a new group, and clicking Safe would no longer clear
    // that button.
    for (int id : {IDC_SET_AUTOSMART, IDC_SET_AUTOSAFE}) {
        EXPECT_FALSE(GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE) & WS_GROUP) << id;
    }
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, IDC_SET_AUDIO_GROUP), GWL_STYLE) & WS_GROUP);
}

TEST_F(SettingsDialog, EnterEscapeAndTabAreNotDialogKeys) {
    SettingsSession session(blockOf(defaults()));
    ASSERT_NE(session.dialog(), nullptr);
    SettingsDialogDriver& d = session.driver();
    std::string error;
    ASSERT_TRUE(d.apply("log", "1", &error));  // the box has the focus now
    // A loop that used IsDialogMessage would turn Enter into OK and Escape into Cancel. Enter
    // comes a second time after Tab, in case Tab had moved the focus to a button.
    for (UINT key : {VK_RETURN, VK_ESCAPE, VK_TAB, VK_RETURN}) {
        d.pressKey(key);
        EXPECT_TRUE(d.settle()) << "key " << key;
    }
    d.press("OK", &error);
    EXPECT_FALSE(d.settle());
    ASSERT_TRUE(session.finished(60000));
    // The stored 1 also shows that no key acted as Cancel, which would have kept the loaded 0.
    EXPECT_EQ(session.saved().createLog, 1);
}

TEST_F(SettingsDialog, PlacedFiftyPixelsRightOfAndBelowTheForegroundWindow) {
    // Two different places, so a fixed position cannot pass: the dialog must appear at 250,200 and
    // then at 383,127.
    const RECT hosts[] = {{200, 150, 600, 450}, {333, 77, 933, 577}};
    for (const RECT& hostRect : hosts) {
        SettingsSession session(blockOf(defaults()), &hostRect);
        ASSERT_NE(session.dialog(), nullptr);
        RECT r;
        GetWindowRect(session.dialog(), &r);
        EXPECT_EQ(r.left, hostRect.left + 50);
        EXPECT_EQ(r.top, hostRect.top + 50);
        // Its own size, as the template gives it (207 x 234 dialog units).
        RECT units{0, 0, 207, 234};
        MapDialogRect(session.dialog(), &units);
        RECT client;
        GetClientRect(session.dialog(), &client);
        // The size in a dialog template is that of the client area, so the client rectangle is
        // compared and the frame and caption are left out.
        EXPECT_EQ(client.right, units.right);
        EXPECT_EQ(client.bottom, units.bottom);
    }
}

TEST_F(SettingsDialog, NoBlockShowsDefaultsAndLeavesANewBlock) {
    SettingsSession session(std::nullopt);
    ASSERT_NE(session.dialog(), nullptr);
    // With no block to load, the plug-in reports the defaults in a message box, which the
    // fixture's watcher records and answers.
    ASSERT_TRUE(watcher.waitForMessages(1, 5000));
    EXPECT_EQ(watcher.messages()[0].text, "Default settings loaded");
    EXPECT_EQ(watcher.messages()[0].caption, "Tarnello Premiere plugin");
    SettingsDialogView v = session.driver().view();
    EXPECT_EQ(v.timeout, "90");
    EXPECT_EQ(v.wavPath, "C:\\audio_out.wav ");
    std::string error;
    session.driver().press("Cancel", &error);
    ASSERT_TRUE(session.finished(60000));
    ASSERT_TRUE(session.blockAllocated());
    StoredSettings b = session.saved();
    // A fixed number, not one worked out by the settings code, so a changed default or changed
    // checksum arithmetic shows up here instead of agreeing with itself.
    EXPECT_EQ(b.checksum, 30621);
    EXPECT_EQ(b.timeoutSeconds, 90);
}

TEST_F(SettingsDialog, QuitMessageEndsTheDialogAndStaysForTheHost) {
    SettingsSession session(blockOf(defaults()));
    ASSERT_NE(session.dialog(), nullptr);
    std::string error;
    ASSERT_TRUE(session.driver().apply("timeout", "45", &error));
    // The message goes to the thread and not to the dialog, as when the host is told to quit while
    // the dialog is open. A loop that swallowed it would leave the host's own loop running.
    PostThreadMessageA(session.threadId(), WM_QUIT, 7, 0);
    ASSERT_TRUE(session.finished(60000));
    EXPECT_TRUE(session.quitLeftInQueue());
    EXPECT_EQ(session.quitCode(), 7);
    // The 45 was in the box but had not been read back, so the loaded 90 is what gets saved.
    EXPECT_EQ(session.saved().timeoutSeconds, 90) << "ended as Cancel would";
}

// The stand-in host's settings command keeps the block between runs and
// scripts the dialog as a user would.
TEST_F(SettingsDialog, HostSettingsCommandScriptsTheDialogAndKeepsTheBlock) {
    std::string dir = wintest::scratchDir("settings_dialog_host");
    std::string block = dir + "\\block.bin";
    std::string base = wintest::quote(wintest::hostPath()) + " settings " + wintest::quote(wintest::pluginPath()) +
                       " --block " + wintest::quote(block);
    int code = -1;
    // The first OK is refused because split is on with time 0. After the time is set to 998 the
    // second OK closes the dialog, and the time-out of 1200 is stored as 999.
    std::string out = wintest::run(base +
                                       " --set timeout=1200 --set log=1 --set splitsource=1 --set split=0"
                                       " --press OK --set split=998 --press OK",
                                   &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Default settings loaded"), std::string::npos) << out;
    EXPECT_NE(out.find("PRESS OK -> open"), std::string::npos) << out;
    EXPECT_NE(out.find("PRESS OK -> closed"), std::string::npos) << out;
    std::vector<unsigned char> bytes = wintest::readBytes(block);
    // The size is asserted first because the copy below reads a whole StoredSettings from these
    // bytes.
    ASSERT_EQ(bytes.size(), sizeof(StoredSettings));
    StoredSettings b;
    std::memcpy(&b, bytes.data(), sizeof b);
    EXPECT_EQ(b.timeoutSeconds, 999);
    EXPECT_EQ(b.createLog, 1);
    EXPECT_EQ(b.splitSource, 1);
    EXPECT_EQ(b.splitSeconds, 998);

    // The next run shows what the last one stored.
    out = wintest::run(base + " --press Close", &code);
    EXPECT_EQ(code, 0) << out;
    // The block file now exists, so the message about default settings must not appear again.
    EXPECT_EQ(out.find("Default settings loaded"), std::string::npos) << out;
    EXPECT_NE(out.find("timeout=999 split=998"), std::string::npos) << out;
    EXPECT_NE(out.find("log=1"), std::string::npos) << out;
    EXPECT_EQ(wintest::readBytes(block), bytes) << "closing reads back the same values";

    // A script that cannot be carried out ends with Cancel and exit code 3.
    out = wintest::run(base + " --set audio=autosmart --set log=0 --press OK", &code);
    EXPECT_EQ(code, 3) << out;
    EXPECT_NE(out.find("SCRIPT error"), std::string::npos) << out;
    EXPECT_EQ(wintest::readBytes(block), bytes);
}

}  // namespace
