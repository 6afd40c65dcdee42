// libFuzzer target: any bytes as a trace or as a disk map, made into every
// format the picture tool writes, a map's files checked against those of
// its literal trace.

#include "format_check.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace diskcompact::picture {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        checkFormats(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!problem.empty()) {
        std::fprintf(stderr, "picture formats: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace diskcompact::picture
