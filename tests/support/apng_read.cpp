// The plain APNG reader of the tests.

#include "apng_read.hpp"

#include <algorithm>
#include <cstdlib>

#include <zlib.h>

namespace diskcompact::picture {

namespace {

// Walks the file chunk by chunk, gathering a frame's compressed bytes until the next fcTL or IEND
// shows that the frame is complete. The frame is then inflated, unfiltered and drawn onto a copy
// of the image before it, while one mask of opaque pixels carries over from frame to frame. The
// first problem is put in the error text, which stops the walk, so callers must look at it before
// using the frames.
std::uint32_t u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

std::uint32_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 8 |
           static_cast<std::uint8_t>(bytes[at + 1]);
}

std::string inflate(const std::string& data, std::size_t size, std::string& error) {
    std::string out(size, '\0');
    uLongf length = static_cast<uLongf>(size);
    // Both directions are caught: uncompress fails when the data needs more than size bytes, and
    // the length differs when it gives fewer.
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(data.data()),
                   static_cast<uLong>(data.size())) != Z_OK ||
        length != size) {
        error = "image data does not inflate to its rows";
    }
    return out;
}

// Picks whichever of left, above and upper left is nearest to a + b - c, ties going to a and then
// b. The order of the ties matters, since the encoder made the same choice. For 10, 20 and 12 the
// estimate is 18, the distances are 8, 2 and 6, and the result is 20.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the five PNG filters of the frame's rows and writes them into the
// image at the frame's place, each pixel opaque unless it is the key.
void unfilter(const std::string& raw, FrameImage& frame, const DecodedApng& apng,
              std::vector<bool>& opaque, std::string& error) {
    const auto rowBytes = static_cast<std::size_t>(3 * frame.width);
    // The first row has no row above it, so its predictors see zeros.
    std::vector<std::uint8_t> previous(rowBytes, 0);
    std::vector<std::uint8_t> row(rowBytes);
    for (std::size_t r = 0; r < static_cast<std::size_t>(frame.height); ++r) {
        // A filter byte leads each row: at width 2 the rows start at 0, 7 and 14.
        const std::size_t at = r * (rowBytes + 1);
        const int filter = static_cast<std::uint8_t>(raw[at]);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int x = static_cast<std::uint8_t>(raw[at + 1 + i]);
            // The left neighbour is the same channel one pixel back, already unfiltered, and 0 for
            // the first pixel.
            const int a = i >= 3 ? row[i - 3] : 0;
            const int b = previous[i];
            const int c = i >= 3 ? previous[i - 3] : 0;
            const int predictors[5] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
            if (filter > 4) {
                error = "a row has filter " + std::to_string(filter);
                return;
            }
            // The sum wraps at 256, as the filters require: 250 with a predictor of 10 gives 4.
            row[i] = static_cast<std::uint8_t>(x + predictors[filter]);
        }
        // For an image 10 wide and a frame at x 2, y 3, row 1 starts at pixel (3 + 1) * 10 + 2 =
        // 42.
        const auto pixelAt = static_cast<std::size_t>(
            (frame.y + static_cast<std::int64_t>(r)) * apng.width + frame.x);
        for (std::size_t i = 0; i < rowBytes; i += 3) {
            const bool clear =
                apng.key &&
                std::equal(row.begin() + static_cast<std::ptrdiff_t>(i),
                           row.begin() + static_cast<std::ptrdiff_t>(i + 3), apng.key->begin());
            // Blending over leaves colour and mask alone here; a replacing frame goes on to make
            // the pixel transparent and store it as black.
            if (clear && frame.over) {
                continue;
            }
            const std::size_t pixel = pixelAt + i / 3;
            opaque[pixel] = !clear;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                frame.rgb[3 * pixel + channel] = clear ? 0 : row[i + channel];
            }
        }
        // Only now, since the upper left neighbour needs the old row until the end of this one.
        previous = row;
    }
}

}  // namespace

DecodedApng readApng(std::string_view bytes) {
    DecodedApng apng;
    if (bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        apng.error = "no PNG signature";
        return apng;
    }
    std::uint32_t expectedFrames = 0;
    std::uint32_t sequence = 0;
    bool sawEnd = false;
    std::string data;  // the current frame's image data
    FrameImage current;
    std::vector<bool> opaque;  // the image's pixels, transparent until drawn
    const auto finishFrame = [&] {
        // The first fcTL has no frame before it to finish: a width of 0 means none is pending.
        if (current.width == 0 || !apng.error.empty()) {
            return;
        }
        if (current.x + current.width > apng.width || current.y + current.height > apng.height) {
            apng.error = "a frame lies outside the image";
            return;
        }
        // The first frame starts on a wholly transparent image, later ones on the result of the
        // last.
        if (apng.frames.empty()) {
            current.rgb.assign(static_cast<std::size_t>(3 * apng.width * apng.height), 0);
            opaque.assign(static_cast<std::size_t>(apng.width * apng.height), false);
        } else {
            current.rgb = apng.frames.back().rgb;
        }
        const std::string raw = inflate(
            data, static_cast<std::size_t>(current.height * (3 * current.width + 1)), apng.error);
        if (apng.error.empty()) {
            unfilter(raw, current, apng, opaque, apng.error);
        }
        current.transparent = std::count(opaque.begin(), opaque.end(), false);
        apng.frames.push_back(current);
        // Back to width 0 and no data, so the next frame's bytes start a stream of their own.
        current = {};
        data.clear();
    };
    for (std::size_t at = 8; apng.error.empty() && !sawEnd;) {
        // Length, type and checksum take four bytes each, so even an empty chunk needs 12.
        if (at + 12 > bytes.size()) {
            apng.error = "the file ends inside a chunk";
            break;
        }
        const std::uint32_t length = u32(bytes, at);
        if (at + 12 + length > bytes.size()) {
            apng.error = "the file ends inside a chunk";
            break;
        }
        const std::string_view type = bytes.substr(at + 4, 4);
        const std::string_view body = bytes.substr(at + 8, length);
        // The checksum covers the type and the body but not the length field.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4),
                                static_cast<uInt>(length + 4));
        if (crc != u32(bytes, at + 8 + length)) {
            apng.error = std::string(type) + " has a wrong checksum";
            break;
        }
        at += 12 + length;
        const auto checkSequence = [&] {
            // fcTL and fdAT share one count: a first frame's fcTL has 0, the second frame's fcTL 1
            // and its fdAT 2.
            if (u32(body, 0) != sequence++) {
                apng.error = std::string(type) + " is out of sequence";
            }
        };
        if (type == "IHDR") {
            apng.width = u32(body, 0);
            apng.height = u32(body, 4);
            // The literal holds zero bytes, so its length is given; without it the view would stop
            // at the first.
            if (body.substr(8) != std::string_view("\x08\x02\x00\x00\x00", 5)) {
                apng.error = "not 8-bit RGB without interlace";
            }
        } else if (type == "tRNS") {
            // Each sample is 16 bits wide, so an 8-bit colour has a zero high byte. Coming before
            // the image data, the key holds for every frame alike.
            if (length != 6 || body[0] != 0 || body[2] != 0 || body[4] != 0 ||
                !apng.frames.empty() || !data.empty()) {
                apng.error = "tRNS is not one 8-bit colour before the image data";
                break;
            }
            apng.key = {static_cast<std::uint8_t>(body[1]), static_cast<std::uint8_t>(body[3]),
                        static_cast<std::uint8_t>(body[5])};
        } else if (type == "tEXt") {
            const std::size_t zero = body.find('\0');
            apng.texts[std::string(body.substr(0, zero))] = std::string(body.substr(zero + 1));
        } else if (type == "acTL") {
            expectedFrames = u32(body, 0);
            apng.plays = u32(body, 4);
        } else if (type == "fcTL") {
            checkSequence();
            finishFrame();
            current.width = u32(body, 4);
            current.height = u32(body, 8);
            current.x = u32(body, 12);
            current.y = u32(body, 16);
            current.delayNumerator = u16(body, 20);
            current.delayDenominator = u16(body, 22);
            current.over = body[25] == 1;
            if (body[24] != 0 || static_cast<std::uint8_t>(body[25]) > 1) {
                apng.error = "a frame is disposed of, or blended in an unknown way";
            }
        } else if (type == "IDAT") {
            data += body;
        } else if (type == "fdAT") {
            checkSequence();
            // The sequence number comes first and is no part of the zlib stream.
            data += body.substr(4);
        } else if (type == "IEND") {
            finishFrame();
            sawEnd = true;
        }
    }
    if (apng.error.empty() && !sawEnd) {
        apng.error = "no IEND";
    }
    // A still PNG, with neither acTL nor fcTL, passes with 0 frames on both sides.
    if (apng.error.empty() && apng.frames.size() != expectedFrames) {
        apng.error = "acTL says " + std::to_string(expectedFrames) + " frames, the file has " +
                     std::to_string(apng.frames.size());
    }
    return apng;
}

}  // namespace diskcompact::picture
