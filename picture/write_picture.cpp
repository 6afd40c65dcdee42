// Finds, opens and puts in place the file a picture goes to, and says what failed.

#include "write_picture.hpp"

#include "interrupt_cleanup.hpp"
#include "quote_name.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace diskcompact::picture {

namespace {

// The third field, a problem in words, stays empty here because the error number gives the reason.
Failure failure(const std::string& what, int error) { return {error, what, {}}; }

}  // namespace

Failure prepareOutput(const std::optional<std::string>& name, PictureOutput& output) {
    watchSignals();
    // No name and "-" both mean standard output.
    const bool plain = !name || *name == "-";
    // Set before the first step that can fail, since the failures below and in the later open and
    // commit are reported under it.
    output.label = plain ? "write error" : quoteName(*name);
    if (plain) {
        output.target = standardOutput();
    } else if (const int error = resolveOutput(*name, output.target); error != 0) {
        return failure(output.label, error);
    }
    if (const int error = checkOutput(output.target); error != 0) {
        return failure(output.label, error);
    }
    if (outputIsTerminal(output.target)) {
        // No call failed here, so the error is 0 and the text alone carries the reason.
        return {0, plain ? "standard output" : output.label,
                "is a terminal; write the picture with -o FILE or redirect it"};
    }
    // Success without opening anything: openPictureFile does that later, after the target has
    // passed the checks above.
    if (opensLate(output.target)) {
        return {};
    }
    if (const int error = openOutput(output.target, output.file); error != 0) {
        return failure(output.label, error);
    }
    return {};
}

// Works after either outcome of prepareOutput: a stream already open is kept, and only a missing
// one is opened.
Failure openPictureFile(PictureOutput& output) {
    if (output.file.file != nullptr) {
        return {};
    }
    if (const int error = openOutput(output.target, output.file); error != 0) {
        return failure(output.label, error);
    }
    return {};
}

// A nonzero writeError is reported before commitOutput is reached, so a picture that failed midway
// is not committed.
Failure commitPictureFile(PictureOutput& output, int writeError) {
    if (writeError != 0) {
        return failure(output.label, writeError);
    }
    if (const int error = commitOutput(output.target, output.file); error != 0) {
        return failure(output.label, error);
    }
    return {};
}

}  // namespace diskcompact::picture
