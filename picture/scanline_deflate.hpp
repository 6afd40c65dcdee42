#pragma once

// A picture's pixel data as a PNG stores it: every row Up-filtered (each
// byte less the byte above it) behind its filter byte, compressed as one
// zlib stream. A picture's rows mostly repeat the row above, so filtered
// they are mostly zeros, and this encoder is made for that: runs of zeros
// become back-references of 258 bytes, other bytes literals, all in the
// fixed Huffman codes of deflate, and the checksum of a run of zeros takes
// one step. That costs a pass over the bytes and little more, where a
// general deflate searches every byte for matches.

#include "drawing.hpp"

#include <cstdint>
#include <vector>

std::vector<std::uint8_t> compressScanlines(const Picture& picture);
