#pragma once

namespace diskcompact {

// A file with no name, for reading back what was written to a regular
// file: in memory where memfd_create exists, else a temporary file removed
// at once.

// The descriptor, or -1.
int openAnonymousFile();

}  // namespace diskcompact
