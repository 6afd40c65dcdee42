// A picture's rows filtered and compressed as a PNG stores them.

#include "row_deflate.hpp"

#include <algorithm>
#include <new>

#include <zlib.h>

namespace diskcompact::picture {

namespace {

// Filtered rows of a compaction are mostly long runs of zeros, which
// zlib's run-length strategy finds at a fraction of the cost of a search
// for matches, and into a smaller file. Rows that repeat at a longer
// distance (a pattern across the row) defeat it, and then the rest of the
// picture is compressed with the general search at zlib's default level:
// when a stretch of rows comes out larger than a share of its bytes.
constexpr int runLevel = 6;
constexpr int searchLevel = Z_DEFAULT_COMPRESSION;
constexpr std::size_t stretch = std::size_t{1} << 20;
constexpr std::size_t poorShare = 16;  // compressed to more than 1/16

// The least room in out that deflate is called with.
constexpr std::size_t outStep = std::size_t{1} << 16;

// Through operator new, so that zlib's memory is counted and fails as the
// program's own does.
voidpf allocate(voidpf, uInt items, uInt size) {
    return ::operator new (std::size_t{items} * size, std::nothrow);
}

void release(voidpf, voidpf address) { ::operator delete(address); }

// Runs deflate until it has taken all input and, when finishing, ended the
// stream.
void run(RowDeflate& rows, int flush) {
    z_stream& z = *rows.stream;
    while (true) {
        if (rows.out.size() - rows.filled < outStep) {
            // Doubling, so that a stream held whole costs its size once over.
            rows.out.resize(std::max(2 * rows.out.size(), rows.filled + outStep));
        }
        const std::size_t room = std::min<std::size_t>(rows.out.size() - rows.filled, 1u << 30);
        z.next_out = rows.out.data() + rows.filled;
        z.avail_out = static_cast<uInt>(room);
        const int status = deflate(&z, flush);
        rows.filled += room - z.avail_out;
        if (status == Z_STREAM_END || (flush == Z_NO_FLUSH && z.avail_out != 0)) {
            return;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            throw std::bad_alloc();  // only memory can fail a stream driven rightly
        }
    }
}

void append(RowDeflate& rows, std::span<const std::uint8_t> bytes) {
    if (rows.out.size() - rows.filled < bytes.size()) {
        rows.out.resize(std::max(2 * rows.out.size(), rows.filled + bytes.size()));
    }
    std::copy(bytes.begin(), bytes.end(),
              rows.out.begin() + static_cast<std::ptrdiff_t>(rows.filled));
    rows.filled += bytes.size();
}

// Once a stretch of rows compressed poorly by runs, the rest goes to the
// search; the switch ends a deflate block, which costs a few bytes.
void judgeStretch(RowDeflate& rows) {
    z_stream& z = *rows.stream;
    if (rows.searching || z.total_in - rows.stretchIn < stretch) {
        return;
    }
    const std::size_t in = z.total_in - rows.stretchIn;
    const std::size_t out = z.total_out - rows.stretchOut;
    rows.stretchIn = z.total_in;
    rows.stretchOut = z.total_out;
    if (out * poorShare <= in) {
        return;
    }
    rows.searching = true;
    while (true) {
        if (rows.out.size() - rows.filled < outStep) {
            rows.out.resize(std::max(2 * rows.out.size(), rows.filled + outStep));
        }
        const std::size_t room = std::min<std::size_t>(rows.out.size() - rows.filled, 1u << 30);
        z.next_out = rows.out.data() + rows.filled;
        z.avail_out = static_cast<uInt>(room);
        const int status = deflateParams(&z, searchLevel, Z_DEFAULT_STRATEGY);
        rows.filled += room - z.avail_out;
        if (status == Z_OK) {
            return;
        }
        if (status != Z_BUF_ERROR) {
            throw std::bad_alloc();
        }
    }
}

}  // namespace

void ZStreamEnd::operator()(z_stream_s* stream) const {
    deflateEnd(stream);
    delete stream;
}

RowDeflate startRows(std::size_t rowBytes, Compression compression) {
    RowDeflate rows;
    rows.compression = compression;
    if (compression == Compression::fast) {
        rows.own = startScanlines();
        return rows;
    }
    rows.filtered.resize(1 + rowBytes);
    rows.filtered[0] = 1;  // Sub on the first row: runs of a colour become zeros
    auto stream = std::make_unique<z_stream>();
    stream->zalloc = allocate;
    stream->zfree = release;
    if (deflateInit2(stream.get(), runLevel, Z_DEFLATED, MAX_WBITS, 8, Z_RLE) != Z_OK) {
        throw std::bad_alloc();
    }
    rows.stream.reset(stream.release());
    return rows;
}

void addRow(RowDeflate& rows, std::span<const std::uint8_t> row,
            std::span<const std::uint8_t> above) {
    if (rows.compression == Compression::fast) {
        addScanline(rows.own, row, above);
        append(rows, rows.own.bits.bytes);
        rows.own.bits.bytes.clear();
        return;
    }
    std::uint8_t* const filtered = rows.filtered.data() + 1;
    if (above.empty()) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            filtered[i] = static_cast<std::uint8_t>(row[i] - (i < 3 ? 0 : row[i - 3]));
        }
    } else {
        rows.filtered[0] = 2;  // Up: the row less the one above
        for (std::size_t i = 0; i < row.size(); ++i) {
            filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        }
    }
    z_stream& z = *rows.stream;
    z.next_in = rows.filtered.data();
    z.avail_in = static_cast<uInt>(1 + row.size());
    run(rows, Z_NO_FLUSH);
    if (above.empty()) {
        // The first row shows the layout, unlike the rows after it: the
        // stretches are judged from the second row on.
        rows.stretchIn = z.total_in;
        rows.stretchOut = z.total_out;
        return;
    }
    judgeStretch(rows);
}

std::span<const std::uint8_t> compressedBytes(const RowDeflate& rows) {
    return std::span(rows.out).first(rows.filled);
}

void finishRows(RowDeflate& rows) {
    if (rows.compression == Compression::fast) {
        append(rows, finishScanlines(rows.own));
        return;
    }
    rows.stream->avail_in = 0;
    run(rows, Z_FINISH);
}

}  // namespace diskcompact::picture
