// The pieces of the C++ runtime that would throw, for the plug-in, which is
// built without exceptions. The toolchain's own versions throw, and with them
// the linker would carry the exception runtime into the module: its unwinder
// registers the module's frames at load under a lock of the threads library,
// and that library keeps a record of the loading thread (an event and a
// duplicate thread handle) and a TLS index that no unload gives back.
// Nothing in the plug-in catches an exception and none may reach the host, so
// where the runtime would throw, the process ends here as it did when the
// exception went uncaught: the terminate handler's two lines, then abort().
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

[[noreturn]] void endAsUncaught(const char* type, const char* what) {
    std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n  what():  %s\n", type, what);
    std::abort();
}

// malloc with the new-handler loop of the standard's operator new; null when
// the memory is not there and no handler is installed.
void* allocate(std::size_t size) noexcept {
    if (size == 0) size = 1;
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) return nullptr;
        handler();
    }
}

void* allocateOrEnd(std::size_t size) {
    if (void* p = allocate(size)) return p;
    endAsUncaught("std::bad_alloc", "std::bad_alloc");
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrEnd(size); }
void* operator new[](std::size_t size) { return allocateOrEnd(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

// The library's throw points that the standard containers and strings call.
namespace std {
void __throw_bad_alloc() { endAsUncaught("std::bad_alloc", "std::bad_alloc"); }
void __throw_logic_error(const char* what) { endAsUncaught("std::logic_error", what); }
void __throw_length_error(const char* what) { endAsUncaught("std::length_error", what); }
void __throw_out_of_range_fmt(const char* format, ...) {
    char what[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    endAsUncaught("std::out_of_range", what);
}
}  // namespace std

// The library's own copy of std::string is built with exceptions (its
// members catch and rethrow); this one is built without them.
template class std::basic_string<char>;
