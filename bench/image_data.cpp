// Prints the bytes of a PNG's image data and what zlib's default level
// makes of the same filtered rows in one stream, read as they inflate, so
// that a picture of gigabytes of rows needs no more than a few buffers.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <zlib.h>

namespace diskcompact {

namespace {

constexpr std::size_t bufferBytes = std::size_t{1} << 20;

struct Recompressed {
    z_stream inflating{};
    z_stream deflating{};
    std::vector<std::uint8_t> rows = std::vector<std::uint8_t>(bufferBytes);
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(bufferBytes);
    unsigned long long imageData = 0;
    unsigned long long level6 = 0;
    bool ended = false;
};

// Deflates what inflated into rows, counting what comes out.
bool deflateRows(Recompressed& r, std::size_t bytes, int flush) {
    r.deflating.next_in = r.rows.data();
    r.deflating.avail_in = static_cast<uInt>(bytes);
    do {
        r.deflating.next_out = r.out.data();
        r.deflating.avail_out = static_cast<uInt>(r.out.size());
        const int status = deflate(&r.deflating, flush);
        if (status == Z_STREAM_ERROR) {
            return false;
        }
        r.level6 += r.out.size() - r.deflating.avail_out;
    } while (r.deflating.avail_out == 0);
    return true;
}

bool takeImageData(Recompressed& r, std::uint8_t* data, std::size_t bytes) {
    r.imageData += bytes;
    r.inflating.next_in = data;
    r.inflating.avail_in = static_cast<uInt>(bytes);
    // Until all is taken and inflate has no more to give for it.
    bool full = true;
    while (!r.ended && (r.inflating.avail_in != 0 || full)) {
        r.inflating.next_out = r.rows.data();
        r.inflating.avail_out = static_cast<uInt>(r.rows.size());
        const int status = inflate(&r.inflating, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            return false;
        }
        r.ended = status == Z_STREAM_END;
        full = r.inflating.avail_out == 0;
        if (!deflateRows(r, r.rows.size() - r.inflating.avail_out, Z_NO_FLUSH)) {
            return false;
        }
    }
    return true;
}

std::uint32_t bigEndian(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

int runProgram(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: image_data PNG\n", stderr);
        return 2;
    }
    std::FILE* const file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    Recompressed r;
    if (inflateInit(&r.inflating) != Z_OK || deflateInit(&r.deflating, 6) != Z_OK) {
        return 1;
    }
    std::uint8_t head[8];
    bool whole = std::fread(head, 1, sizeof head, file) == sizeof head;
    std::vector<std::uint8_t> chunk;
    while (whole && std::fread(head, 1, 8, file) == 8) {
        chunk.resize(bigEndian(head) + std::size_t{4});  // and its check
        whole = std::fread(chunk.data(), 1, chunk.size(), file) == chunk.size() &&
                (std::memcmp(head + 4, "IDAT", 4) != 0 ||
                 takeImageData(r, chunk.data(), chunk.size() - 4));
    }
    std::fclose(file);
    if (!whole || !r.ended || !deflateRows(r, 0, Z_FINISH)) {
        std::fprintf(stderr, "image_data: %s: not a whole PNG\n", argv[1]);
        return 1;
    }
    std::printf("%llu %llu\n", r.imageData, r.level6);
    inflateEnd(&r.inflating);
    deflateEnd(&r.deflating);
    return 0;
}

}  // namespace diskcompact

int main(int argc, char** argv) { return diskcompact::runProgram(argc, argv); }
