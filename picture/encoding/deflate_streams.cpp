// zlib's streams as a compressing thread keeps them, and deflate run over a piece.

#include "deflate_streams.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace diskcompact::picture {

namespace {

// The least room in out that deflate is called with.
constexpr std::size_t outStep = std::size_t{1} << 16;

// What deflate is given at a time: zlib counts in 32 bits.
constexpr std::size_t mostAtOnce = std::size_t{1} << 30;

// Written through before zlib has it. zlib reads its table of earlier
// places before it first writes it, as it slides its window, even where
// runs never fill it: memory new to the process that is read first is the
// kernel's page of zeros, and the write that follows costs a second fault
// that flushes the address caches of every processor the program runs on.
voidpf allocate(voidpf, uInt items, uInt size) {
    const std::size_t bytes = std::size_t{items} * size;
    void* const memory = ::operator new(bytes, std::nothrow);
    if (memory != nullptr) {
        std::memset(memory, 0, bytes);
    }
    return memory;
}

void release(voidpf, voidpf address) { ::operator delete(address); }

}  // namespace

DeflateStreams::~DeflateStreams() {
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (made[i]) {
            deflateEnd(&streams[i]);
        }
    }
}

z_stream* resetStream(DeflateStreams& streams, const DeflateSettings& settings) {
    std::size_t slot = 0;
    while (slot < streams.made.size() && streams.made[slot] &&
           !(streams.settings[slot] == settings)) {
        ++slot;
    }
    if (slot == streams.made.size()) {  // both in use for others: the second gives way
        slot = streams.made.size() - 1;
        deflateEnd(&streams.streams[slot]);
        streams.made[slot] = false;
    }
    z_stream& z = streams.streams[slot];
    if (streams.made[slot]) {
        return deflateReset(&z) == Z_OK ? &z : nullptr;
    }
    z = {};
    z.zalloc = allocate;
    z.zfree = release;
    if (deflateInit2(&z, settings.level, Z_DEFLATED, settings.windowBits, settings.memory,
                     settings.strategy) != Z_OK) {
        return nullptr;
    }
    streams.made[slot] = true;
    streams.settings[slot] = settings;
    return &z;
}

bool deflateInto(z_stream& z, std::span<const std::uint8_t> in, int flush,
                 std::vector<std::uint8_t>& out, std::size_t& filled) {
    z.avail_in = 0;
    while (true) {
        if (z.avail_in == 0 && !in.empty()) {
            const std::span<const std::uint8_t> part = in.first(std::min(mostAtOnce, in.size()));
            z.next_in = const_cast<Bytef*>(part.data());  // zlib only reads it
            z.avail_in = static_cast<uInt>(part.size());
            in = in.subspan(part.size());
        }
        const int now = in.empty() ? flush : Z_NO_FLUSH;
        if (out.size() - filled < outStep) {
            out.resize(std::max(2 * out.size(), filled + outStep));
        }
        const std::size_t room = std::min(out.size() - filled, mostAtOnce);
        z.next_out = out.data() + filled;
        z.avail_out = static_cast<uInt>(room);
        const int status = deflate(&z, now);
        filled += room - z.avail_out;
        if (status == Z_STREAM_END) {
            return true;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            return false;  // only memory can fail a stream driven rightly
        }
        if (now != Z_FINISH && in.empty() && z.avail_in == 0 && z.avail_out != 0) {
            return true;
        }
    }
}

}  // namespace diskcompact::picture
