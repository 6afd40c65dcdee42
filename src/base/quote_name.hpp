#pragma once

// A file name as a one-line diagnostic shows it: as it is, unless it holds
// control characters, and then quoted the way coreutils quotes it, its
// printable runs between '...' and its control characters as $'\n' and
// the like, so that the name can be pasted back into a shell.

#include <string>
#include <string_view>

namespace diskcompact {

std::string quoteName(std::string_view name);

}  // namespace diskcompact
