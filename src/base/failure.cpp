// The one shape of a failure in both programs, and the line that tells of it.

#include "failure.hpp"

#include <cstdio>
#include <cstring>

namespace diskcompact {

bool failed(const Failure& failure) { return failure.error != 0 || !failure.reason.empty(); }

std::string reasonFor(const Failure& failure) {
    return failure.error != 0 ? std::strerror(failure.error) : failure.reason;
}

int reportFailure(const char* program, const Failure& failure) {
    std::fprintf(stderr, "%s: %s: %s\n", program, failure.what.c_str(), reasonFor(failure).c_str());
    return 1;
}

}  // namespace diskcompact
