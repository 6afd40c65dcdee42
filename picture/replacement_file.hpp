#pragma once

// A file written beside its target under a temporary name and renamed over
// it only once complete, so a failed run leaves the target as it was and no
// half-written file behind.

#include <cstdio>
#include <string>

struct ReplacementFile {
    std::string target;
    std::string temporary;
    std::FILE* file = nullptr;
};

// Creates the temporary file; returns errno, or 0.
int openReplacement(const std::string& target, ReplacementFile& replacement);

// Closes the file and renames it over the target; returns errno, or 0. On
// failure the temporary file is removed.
int commitReplacement(ReplacementFile& replacement);

// Closes and removes the temporary file.
void discardReplacement(ReplacementFile& replacement);
