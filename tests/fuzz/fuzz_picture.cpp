// libFuzzer target: any bytes as a trace for diskcompact-picture, through
// its reader, its record and its drawing, checked against a plain reading.

#include "picture_check.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace diskcompact::picture {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        checkPictureReading(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!problem.empty()) {
        std::fprintf(stderr, "picture reading: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace diskcompact::picture
