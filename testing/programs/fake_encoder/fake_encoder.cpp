// A stand-in for an encoder that a pull starts after "--": it copies its
// standard input into a file and exits with the code it is given, or
// leaves after the first LIMIT bytes (an encoder that fails mid-stream).
//   fake-encoder OUT CODE [LIMIT]
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) return 100;
    _setmode(_fileno(stdin), _O_BINARY);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 101;
    const long long limit = argc > 3 ? std::atoll(argv[3]) : -1;
    long long copied = 0;
    char buffer[65536];
    for (;;) {
        size_t want = sizeof buffer;
        if (limit >= 0 && static_cast<long long>(want) > limit - copied) want = static_cast<size_t>(limit - copied);
        if (want == 0) break;
        const size_t got = std::fread(buffer, 1, want, stdin);
        if (got == 0) break;
        std::fwrite(buffer, 1, got, out);
        copied += static_cast<long long>(got);
    }
    std::fclose(out);
    std::fprintf(stderr, "fake-encoder: %lld bytes\n", copied);
    return std::atoi(argv[2]);
}
