// locks: desktop
// The status window as a user meets it: placed next to the window that is
// in the foreground when serving starts, laid out as its template says, with
// the version and credit texts, and a command box that can be copied from
// but not typed into.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "resources/version_text.h"
#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

using wintest::ChannelClient;
using wintest::ServingHost;

// A window of this test at a known place, in the foreground, on a thread
// of its own that keeps answering its messages.
class ForegroundWindow {
public:
    explicit ForegroundWindow(const RECT& place) : place_(place) {
        ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { run(); });
        WaitForSingleObject(ready_, 10000);
    }
    ~ForegroundWindow() {
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        thread_.join();
        CloseHandle(ready_);
    }
    HWND window() const { return window_; }

private:
    void run() {
        threadId_ = GetCurrentThreadId();
        window_ = CreateWindowExA(0, "STATIC", "stand-in editor", WS_POPUP | WS_CAPTION | WS_VISIBLE, place_.left,
                                  place_.top, place_.right - place_.left, place_.bottom - place_.top, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        SetForegroundWindow(window_);
        SetEvent(ready_);
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
        DestroyWindow(window_);
    }

    RECT place_;
    HANDLE ready_;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
    std::thread thread_;
};

INT_PTR CALLBACK plainDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Dialog 101 of the real plug-in, created hidden in this process from its
// template, to read its layout.
class TemplateDialog {
public:
    TemplateDialog() {
        dialog_ = CreateDialogParamA(plugin_.handle(), MAKEINTRESOURCEA(101), nullptr, plainDialogProc, 0);
    }
    ~TemplateDialog() {
        if (dialog_ != nullptr) DestroyWindow(dialog_);
    }
    HWND dialog() const { return dialog_; }
    // Dialog units to pixels.
    RECT pixels(RECT units) const {
        MapDialogRect(dialog_, &units);
        return units;
    }

private:
    wintest::PluginModule plugin_;
    HWND dialog_ = nullptr;
};

// Where the status window of a fresh serving compile appears while the
// editor window is in the foreground; {0, 0, 0, 0} when it did not.
RECT statusPlace(const ForegroundWindow& editor, const std::string& name) {
    RECT r{0, 0, 0, 0};
    for (int i = 0; i < 20 && GetForegroundWindow() != editor.window(); ++i) {
        SetForegroundWindow(editor.window());
        Sleep(10);
    }
    if (GetForegroundWindow() != editor.window()) return r;
    ServingHost host("serving_status_" + name, "timeouton=0", "--width 16 --height 16 --output C:\\L\\" + name);
    HWND status = wintest::findStatusWindow(host.process());
    if (status != nullptr) GetWindowRect(status, &r);
    host.finish();
    return r;
}

TEST(StatusWindow, PlacedFiftyPixelsRightOfAndBelowTheForegroundWindow) {
    TemplateDialog reference;
    ASSERT_NE(reference.dialog(), nullptr);
    RECT size;
    GetWindowRect(reference.dialog(), &size);
    const RECT places[] = {{200, 150, 600, 450}, {333, 77, 933, 577}};
    for (const RECT& place : places) {
        SCOPED_TRACE(testing::Message() << place.left << "," << place.top);
        ForegroundWindow editor(place);
        // Windows of tests running alongside may take the foreground between
        // this test's activation and the plug-in's look at it; such an
        // attempt is repeated. A misplaced window never matches.
        RECT r{0, 0, 0, 0};
        std::string tried;
        for (int attempt = 0; attempt < 8; ++attempt) {
            r = statusPlace(editor, "placed" + std::to_string(place.left) + "_" + std::to_string(attempt) + ".avi");
            if (r.left == place.left + 50 && r.top == place.top + 50) break;
            tried += " " + std::to_string(r.left) + "," + std::to_string(r.top);
        }
        SCOPED_TRACE("attempts placed at" + tried);
        EXPECT_EQ(r.left, place.left + 50);
        EXPECT_EQ(r.top, place.top + 50);
        // Its own size, as the template gives it.
        EXPECT_EQ(r.right - r.left, size.right - size.left);
        EXPECT_EQ(r.bottom - r.top, size.bottom - size.top);
    }
}

// One line per control: class, kind and styles, id, text and place in
// pixels from the dialog's client origin.
std::string describe(const char* className, const std::string& kind, int id, const std::string& text, const RECT& r) {
    return std::string(className) + " " + kind + " id " + std::to_string(id) + " \"" + text + "\" at " +
           std::to_string(r.left) + "," + std::to_string(r.top) + " size " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

std::string kindOf(HWND item, const std::string& className) {
    const LONG style = GetWindowLongA(item, GWL_STYLE);
    std::string kind;
    if (className == "Static") {
        const LONG align = style & SS_TYPEMASK;
        kind = align == SS_RIGHT ? "right" : align == SS_CENTER ? "centre" : align == SS_LEFT ? "left" : "other";
        if (style & SS_SUNKEN) kind += "+sunken";
        if (style & SS_CENTERIMAGE) kind += "+vcentre";
    } else if (className == "Button") {
        const LONG type = style & BS_TYPEMASK;
        kind = type == BS_DEFPUSHBUTTON ? "default" : type == BS_GROUPBOX ? "group" : "other";
    } else if (className == "Edit") {
        kind = "edit";
        if (style & ES_READONLY) kind += "+readonly";
        if (style & ES_AUTOHSCROLL) kind += "+hscroll";
        // The edit control turns its template's WS_BORDER into a sunken
        // client edge.
        if ((style & WS_BORDER) || (GetWindowLongA(item, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) kind += "+border";
    }
    if (style & WS_TABSTOP) kind += "+tab";
    return kind;
}

BOOL CALLBACK collectControl(HWND item, LPARAM param) {
    auto* lines = reinterpret_cast<std::vector<std::string>*>(param);
    HWND dialog = GetParent(item);
    char className[32] = "";
    GetClassNameA(item, className, sizeof className);
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    RECT r;
    GetWindowRect(item, &r);
    OffsetRect(&r, -origin.x, -origin.y);
    int id = GetDlgCtrlID(item);
    if (id == 0xFFFF) id = -1;
    lines->push_back(describe(className, kindOf(item, className), id, WindowWatcher::windowText(item), r));
    return TRUE;
}

TEST(StatusWindow, TemplateAsDesigned) {
    TemplateDialog t;
    HWND dialog = t.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowWatcher::windowText(dialog), "Premiere Plugin");
    const LONG style = GetWindowLongA(dialog, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (DS_MODALFRAME | DS_CENTER), DS_MODALFRAME | DS_CENTER);
    EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
    EXPECT_FALSE(style & WS_VISIBLE);
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    RECT client;
    GetClientRect(dialog, &client);
    const RECT whole = t.pixels({0, 0, 220, 204});
    EXPECT_EQ(client.right, whole.right);
    EXPECT_EQ(client.bottom, whole.bottom);

    const struct {
        const char* className;
        const char* kind;
        int id;
        const char* text;
        RECT units;  // left, top, width, height
    } controls[] = {
        {"Button", "default+tab", IDOK, "Stop serving", {150, 95, 52, 19}},
        {"Static", "left", -1, "Now serving.  To connect from Tarnello use the following command:", {7, 7, 206, 21}},
        {"Edit", "edit+readonly+hscroll+border+tab", 1000, "", {45, 30, 127, 14}},
        {"Static", "centre+vcentre", 1030, creditText, {7, 172, 206, 11}},
        {"Static", "right+sunken", 1008, "0", {85, 85, 30, 10}},
        {"Static", "right+sunken", 1010, "0", {85, 100, 30, 10}},
        {"Button", "group", -1, "Info", {7, 55, 130, 112}},
        {"Static", "right+sunken", 1011, "-----------------", {85, 115, 30, 10}},
        {"Static", "left", -1, "Time Out ", {15, 115, 32, 8}},
        {"Static", "left", -1, "Video frame", {15, 100, 42, 8}},
        {"Static", "left", -1, "Audio frame", {15, 85, 42, 8}},
        {"Static", "left", -1, "Split time", {15, 130, 29, 8}},
        {"Static", "centre+sunken", 1039, "--------------", {85, 130, 29, 10}},
        {"Static", "left", -1, ":", {75, 70, 8, 8}},
        {"Static", "left", -1, ":", {75, 85, 8, 8}},
        {"Static", "left", -1, ":", {75, 100, 8, 8}},
        {"Static", "left", -1, ":", {75, 115, 8, 8}},
        {"Static", "right+sunken", 1012, "0", {85, 70, 30, 10}},
        {"Static", "left", -1, "End frame", {15, 70, 42, 8}},
        {"Static", "left", -1, ":", {75, 130, 8, 8}},
        {"Static", "centre", 1036, webAddressText, {7, 184, 206, 8}},
        {"Static", "left", -1, "Audio Scan mode", {16, 146, 57, 8}},
        {"Static", "centre+sunken", 1027, "Safe", {85, 145, 30, 10}},
        {"Static", "left", -1, ":", {76, 146, 8, 8}},
    };
    std::vector<std::string> expected;
    for (const auto& c : controls) {
        // The dialog manager scales position and size each on its own.
        const RECT at = t.pixels(c.units);
        expected.push_back(
            describe(c.className, c.kind, c.id, c.text, {at.left, at.top, at.left + at.right, at.top + at.bottom}));
    }
    std::vector<std::string> actual;
    EnumChildWindows(dialog, collectControl, reinterpret_cast<LPARAM>(&actual));
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
}

// Whatever text the clipboard holds now, or "" when none.
std::string clipboardText() {
    std::string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* chars = static_cast<const char*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

TEST(StatusWindow, CreditTextsAndACommandThatCanBeCopiedButNotTyped) {
    ServingHost host("serving_status_texts", "timeouton=0", "--width 16 --height 16 --output C:\\L\\Command.avi");
    ChannelClient client;
    ASSERT_TRUE(client.connect("command.avi0")) << host.process().output();
    HWND status = wintest::findStatusWindow(host.process());
    ASSERT_NE(status, nullptr);
    // The segment's texts are all on screen after the first timed redraw.
    ASSERT_TRUE(wintest::waitControlText(status, 1012, "   249", 30000)) << wintest::controlText(status, 1012);
    EXPECT_EQ(wintest::controlText(status, 1030), std::string(versionText) + creditText);
    EXPECT_EQ(wintest::controlText(status, 1036), webAddressText);
    const std::string command = "IPCSource(\"command.avi0\")";
    ASSERT_EQ(wintest::sentText(status, 1000), command);

    // Typing into the box and Escape change nothing: serving goes on.
    HWND box = GetDlgItem(status, 1000);
    PostMessageA(box, WM_CHAR, 'x', 0);
    PostMessageA(status, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(wintest::sentText(status, 1000), command);
    ASSERT_TRUE(client.request(2));
    EXPECT_EQ(client.block().magic, sharedMagicOpen);

    // The user selects the command and copies it.
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    PostMessageA(box, EM_SETSEL, 0, -1);
    PostMessageA(box, WM_COPY, 0, 0);
    std::string copied;
    for (int i = 0; i < 250 && copied.empty(); ++i) {
        PostMessageA(status, WM_NULL, 0, 0);
        Sleep(20);
        copied = clipboardText();
    }
    EXPECT_EQ(copied, command);
    host.finish();
}

}  // namespace
