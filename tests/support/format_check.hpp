#pragma once

// Checks every output format of the picture tool on any bytes, read as a
// trace or as a disk map as their first byte says, on a grid and bounds the
// second and third choose: the PNG, the APNG (bare, and labelled within
// bounds that have room for the labels) and the viewer page are made
// from the input; a map's files must be those of its literal trace, and
// the moves the page finds in a trace must give every line of it.
// Used by the fuzz target and by the regression test.

#include <string>
#include <string_view>

namespace diskcompact::picture {

// "" when every check holds, else what failed.
std::string checkFormats(std::string_view bytes);

}  // namespace diskcompact::picture
