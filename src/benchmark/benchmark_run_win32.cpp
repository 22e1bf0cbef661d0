// Dialog 105 of the module's resources as the benchmark's dialog, and
// runBenchmark, which runs the benchmark in it.
#include <windows.h>

#include "benchmark/benchmark_dialog.h"
#include "benchmark/benchmark_run.h"
#include "resources/resource_ids.h"
#include "platform/module_instance.h"

namespace {

// Only sets the flag; the loop that runs the dialog reads it after dispatching.
INT_PTR CALLBACK benchmarkDialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wParam) == benchmarkButton)) {
        benchmarkStop = 1;
    }
    return FALSE;
}

class Win32BenchmarkDialog final : public BenchmarkDialog {
public:
    // No owner window; the template's own position is kept.
    Win32BenchmarkDialog()
        : window_(CreateDialogParamA(static_cast<HINSTANCE>(platform::moduleInstance()),
                                     MAKEINTRESOURCEA(IDD_BENCHMARK), nullptr, benchmarkDialogProc, 0)) {}
    ~Win32BenchmarkDialog() override {
        if (window_ != nullptr) DestroyWindow(window_);
    }
    Win32BenchmarkDialog(const Win32BenchmarkDialog&) = delete;
    Win32BenchmarkDialog& operator=(const Win32BenchmarkDialog&) = delete;

    bool isOpen() const override { return window_ != nullptr; }
    void show() override { ShowWindow(window_, SW_SHOW); }
    void setItemText(int id, const char* text) override { SetWindowTextA(GetDlgItem(window_, id), text); }
    void pumpMessages() override {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (window_ != nullptr && IsDialogMessageA(window_, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    // The final wait sleeps here between polls instead of spinning a core.
    void waitForInput() override { WaitMessage(); }

private:
    HWND window_;
};

}  // namespace

int32_t runBenchmark(const HostCallbacks& host, const CompileRecord& record) {
    Win32BenchmarkDialog dialog;
    return runBenchmarkIn(dialog, host, record);
}
