// The fast encoder of row_deflate: Up-filtered rows as runs and literals.

#include "scanline_deflate.hpp"

#include <array>
#include <cstddef>
#include <cstring>

namespace diskcompact::picture {

namespace {

// A Huffman code goes most significant bit first, so codes are reversed
// before they are put.
void putBits(BitWriter& writer, std::uint32_t value, unsigned bits) {
    writer.pending |= static_cast<std::uint64_t>(value) << writer.count;
    writer.count += bits;
    while (writer.count >= 8) {
        writer.bytes.push_back(static_cast<std::uint8_t>(writer.pending));
        writer.pending >>= 8;
        writer.count -= 8;
    }
}

std::uint32_t reversed(std::uint32_t code, unsigned bits) {
    std::uint32_t out = 0;
    for (unsigned bit = 0; bit < bits; ++bit) {
        out = (out << 1) | ((code >> bit) & 1);
    }
    return out;
}

struct Code {
    std::uint32_t bits = 0;  // already reversed
    unsigned length = 0;
};

// The fixed literal/length codes of deflate, symbols 0 to 287.
const std::array<Code, 288>& fixedCodes() {
    static const std::array<Code, 288> codes = [] {
        std::array<Code, 288> table{};
        for (std::uint32_t symbol = 0; symbol < 288; ++symbol) {
            std::uint32_t code = 0;
            unsigned length = 0;
            if (symbol < 144) {
                code = 0x30 + symbol;
                length = 8;
            } else if (symbol < 256) {
                code = 0x190 + symbol - 144;
                length = 9;
            } else if (symbol < 280) {
                code = symbol - 256;
                length = 7;
            } else {
                code = 0xC0 + symbol - 280;
                length = 8;
            }
            table[symbol] = {reversed(code, length), length};
        }
        return table;
    }();
    return codes;
}

void putSymbol(BitWriter& writer, std::uint32_t symbol) {
    const Code& code = fixedCodes()[symbol];
    putBits(writer, code.bits, code.length);
}

// A copy of `length` bytes (3 to 258) from one byte back.
void putRepeat(BitWriter& writer, unsigned length) {
    static constexpr std::array<unsigned, 29> base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::array<unsigned, 29> extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::size_t index = base.size() - 1;
    while (base[index] > length) {
        --index;
    }
    putSymbol(writer, static_cast<std::uint32_t>(257 + index));
    putBits(writer, length - base[index], extra[index]);
    putBits(writer, 0, 5);  // distance code 0: one byte back
}

constexpr std::uint32_t adlerModulus = 65521;

// A run of zeros adds to Adler-32's second sum the first one times the
// run's length, in one step.
void addByte(Adler& adler, std::uint8_t byte) {
    adler.first += byte;
    adler.second += adler.first;
    if (++adler.sinceReduced == 4096) {  // far below overflow of either sum
        adler.first %= adlerModulus;
        adler.second %= adlerModulus;
        adler.sinceReduced = 0;
    }
}

void addZeros(Adler& adler, std::size_t count) {
    adler.first %= adlerModulus;
    adler.second = (adler.second + adler.first * (count % adlerModulus)) % adlerModulus;
    adler.sinceReduced = 0;
}

void putLiteral(ScanlineEncoder& encoder, std::uint8_t byte) {
    putSymbol(encoder.bits, byte);
    addByte(encoder.adler, byte);
}

// `count` zeros, the byte before them not a zero of the run.
void putZeros(ScanlineEncoder& encoder, std::size_t count) {
    putLiteral(encoder, 0);
    std::size_t left = count - 1;
    while (left >= 3) {
        const auto length = static_cast<unsigned>(left < 258 ? left : 258);
        putRepeat(encoder.bits, length);
        left -= length;
    }
    for (; left > 0; --left) {
        putSymbol(encoder.bits, 0);
    }
    addZeros(encoder.adler, count - 1);
}

// A row's filtered bytes are its bytes less those of the row above, which
// for the first row counts as zeros; they are worked out as they are put,
// and runs of equal bytes, which filter to zeros, are found eight at a time.
struct RowPair {
    const std::uint8_t* now = nullptr;
    const std::uint8_t* above = nullptr;  // nullptr for the first row
    std::size_t size = 0;
};

std::uint8_t filteredAt(const RowPair& rows, std::size_t at) {
    return static_cast<std::uint8_t>(rows.now[at] - (rows.above != nullptr ? rows.above[at] : 0));
}

std::uint64_t word(const std::uint8_t* bytes, std::size_t at) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes + at, 8);
    return value;
}

std::size_t zerosFrom(const RowPair& rows, std::size_t at) {
    std::size_t end = at;
    while (end + 8 <= rows.size &&
           word(rows.now, end) == (rows.above != nullptr ? word(rows.above, end) : 0)) {
        end += 8;
    }
    while (end < rows.size && filteredAt(rows, end) == 0) {
        ++end;
    }
    return end - at;
}

void putRow(ScanlineEncoder& encoder, const RowPair& rows) {
    putLiteral(encoder, 2);  // filter type Up
    for (std::size_t at = 0; at < rows.size;) {
        const std::uint8_t filtered = filteredAt(rows, at);
        if (filtered != 0) {
            putLiteral(encoder, filtered);
            ++at;
            continue;
        }
        const std::size_t zeros = zerosFrom(rows, at);
        putZeros(encoder, zeros);
        at += zeros;
    }
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

ScanlineEncoder startScanlines() {
    ScanlineEncoder encoder;
    encoder.bits.bytes = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
    putBits(encoder.bits, 1, 1);        // the final block
    putBits(encoder.bits, 1, 2);        // of fixed Huffman codes
    return encoder;
}

void addScanline(ScanlineEncoder& encoder, std::span<const std::uint8_t> row,
                 std::span<const std::uint8_t> above) {
    putRow(encoder, {row.data(), above.empty() ? nullptr : above.data(), row.size()});
}

std::vector<std::uint8_t> finishScanlines(ScanlineEncoder& encoder) {
    putSymbol(encoder.bits, 256);  // the end of the block
    if (encoder.bits.count > 0) {  // and the bits left, to a byte boundary
        encoder.bits.bytes.push_back(static_cast<std::uint8_t>(encoder.bits.pending));
    }
    std::vector<std::uint8_t> out = std::move(encoder.bits.bytes);
    const Adler& adler = encoder.adler;
    putBigEndian(out, static_cast<std::uint32_t>((adler.second % adlerModulus) << 16 |
                                                 (adler.first % adlerModulus)));
    encoder = {};
    return out;
}

}  // namespace diskcompact::picture
