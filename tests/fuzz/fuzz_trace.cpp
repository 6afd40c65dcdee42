// libFuzzer target: any bytes as the content of ./test, through reading (as
// a whole and a part at a time), layout, the pass and the writer, checked
// against every rule of a trace.

#include "disk_layout.hpp"
#include "trace_check.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace diskcompact {

namespace {

// The fuzzer works in a scratch directory of its own, where ./test lives.
const std::string& inputPath() {
    static const std::string path = [] {
        char directory[] = "/tmp/diskcompact-fuzz-XXXXXX";
        if (mkdtemp(directory) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::string(directory) + "/test";
    }();
    return path;
}

void writeInput(std::string_view bytes) {
    const int fd = open(inputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        close(fd) != 0) {
        std::perror("writing the fuzz input");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    writeInput(bytes);
    const InputText input = readInputFile(inputPath().c_str());
    if (failed(input.failure) || input.text != bytes) {
        std::fputs("reading ./test did not give back its bytes\n", stderr);
        std::abort();
    }
    const std::string problem = checkTrace(input.text);
    if (!problem.empty()) {
        std::fprintf(stderr, "broken trace: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace diskcompact
