#pragma once

// The one shape of a failure in both programs: what failed, and why.
//
// Users are told of a failure in one line, "<program>: <what>: <reason>".
// The reason is the system's text for the errno; where the system gave
// none (input that is no trace, libpng's own words), it is given in words.

#include <string>

namespace diskcompact {

struct Failure {
    int error = 0;       // errno; 0 when reason says why, or nothing failed
    std::string what;    // what failed, as the message names it
    std::string reason;  // why, in words, when there is no errno
};

[[nodiscard]] bool failed(const Failure& failure);

// The system's text for the errno, or the reason in words.
std::string reasonFor(const Failure& failure);

// Writes the failure's line on standard error; returns 1, the exit status
// of a run that failed.
int reportFailure(const char* program, const Failure& failure);

}  // namespace diskcompact
