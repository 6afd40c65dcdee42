#pragma once

// The one loop that calls a system call again when a signal interrupted it.
//
// A call that EINTR ends has done nothing and failed at nothing, so it is
// made again; any other result, success or failure, is the caller's.

#include <cerrno>

namespace diskcompact {

template <typename Call>
auto retryInterrupted(Call call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace diskcompact
