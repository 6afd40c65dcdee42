// A file name as a one-line diagnostic shows it.

#include "quote_name.hpp"

#include <algorithm>

namespace diskcompact {

namespace {

bool isControl(char c) {
    // Where char is signed, a byte from 0x80 up would be negative and pass as below 0x20;
    // unsigned, the bytes of UTF-8 text stay printable.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

void addEscaped(std::string& out, char c) {
    switch (c) {
    case '\a':
        out += "\\a";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\v':
        out += "\\v";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    // Always three octal digits, so a digit after it is not read as part of the escape: 0x1b gives
    // \033.
    const auto byte = static_cast<unsigned char>(c);
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string quoteName(std::string_view name) {
    if (std::none_of(name.begin(), name.end(), isControl)) {
        return std::string(name);
    }
    std::string out;
    // Each turn takes one run of a kind, at least one character long, so the loop ends: a,
    // newline, b becomes 'a'$'\n''b'.
    for (std::size_t at = 0; at < name.size();) {
        const bool control = isControl(name[at]);
        out += control ? "$'" : "'";
        for (; at < name.size() && isControl(name[at]) == control; ++at) {
            if (control) {
                addEscaped(out, name[at]);
            } else if (name[at] == '\'') {
                // Nothing can be escaped between single quotes, so this closes them, adds an
                // escaped quote and reopens them.
                out += "'\\''";
            } else {
                out += name[at];
            }
        }
        out += '\'';
    }
    return out;
}

}  // namespace diskcompact
