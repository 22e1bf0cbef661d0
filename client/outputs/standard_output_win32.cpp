#include "client/outputs/standard_output.h"

#include <windows.h>
#include <winternl.h>

namespace {

// FILE_FS_DEVICE_INFORMATION, which winternl.h leaves out.
struct DeviceInformation {
    DWORD deviceType;
    ULONG characteristics;
};
constexpr int fileFsDeviceInformation = 4;
constexpr DWORD fileDeviceNull = 0x15;

bool isNulDevice(HANDLE handle) {
    IO_STATUS_BLOCK status{};
    DeviceInformation device{};
    return NtQueryVolumeInformationFile(handle, &status, &device, sizeof device,
                                        static_cast<FS_INFORMATION_CLASS>(fileFsDeviceInformation)) == 0 &&
           device.deviceType == fileDeviceNull;
}

}  // namespace

bool standardOutputIsTerminal() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) return true;
    // _isatty says yes to NUL as well, where `> NUL` throws a stream away on purpose.
    return GetFileType(output) == FILE_TYPE_CHAR && !isNulDevice(output);
}
