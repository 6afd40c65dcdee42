#pragma once

// A file with no name, for reading back what was written to a regular
// file: in memory where memfd_create exists, else a temporary file removed
// at once.

namespace diskcompact {

// The descriptor, or -1.
int openAnonymousFile();

}  // namespace diskcompact
