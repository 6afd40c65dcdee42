#pragma once

// Why a trace could not be read, and at which line: the one result of every
// part of its reading.

#include "failure.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace diskcompact::picture {

// Why no trace was read: the errno of a failed read, or ENOMEM, or, when
// the text is at fault, why it is no trace. What failed is the input, which
// the caller names.
struct TraceFailure {
    Failure failure;
    std::int64_t line = 0;  // the line at fault or being held, counted from 1
};

// The text at `line` is no trace, for `problem`.
inline TraceFailure textFault(std::int64_t line, std::string problem) {
    return {{0, {}, std::move(problem)}, line};
}

}  // namespace diskcompact::picture
