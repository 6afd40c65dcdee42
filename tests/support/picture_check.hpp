#pragma once

// Checks the picture tool's reading of any bytes against the plain reading
// of tests/support/plain_trace: the bytes are taken exactly when they are a trace,
// the record gives back every line's cells, and the picture has the size
// the rule gives. Used by the fuzz target and by the regression test.

#include <string>
#include <string_view>

namespace diskcompact::picture {

// "" when every check holds, else what failed.
std::string checkPictureReading(std::string_view bytes);

}  // namespace diskcompact::picture
