// Inflating a zlib stream into room taken once, touching only what the stream fills.
#include "platform/image/inflate.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>

namespace platform {

Inflated inflate_at_most(std::span<const std::uint8_t> deflated, std::size_t most, std::size_t padding) {
    Inflated out;
    // Left uninitialised: the pages the stream does not reach are never touched.
    out.data.reset(new std::uint8_t[most + padding]);
    z_stream z{};
    if (inflateInit(&z) == Z_OK) {
        std::size_t fed = 0;
        while (out.size < most) {
            if (z.avail_in == 0) {
                if (fed == deflated.size()) break;
                const std::size_t take = std::min<std::size_t>(deflated.size() - fed, UINT_MAX);
                z.next_in = const_cast<Bytef*>(deflated.data() + fed);
                z.avail_in = static_cast<uInt>(take);
                fed += take;
            }
            const std::size_t space = std::min<std::size_t>(most - out.size, UINT_MAX);
            z.next_out = out.data.get() + out.size;
            z.avail_out = static_cast<uInt>(space);
            const int r = ::inflate(&z, Z_NO_FLUSH);
            out.size += space - z.avail_out;
            if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_in == 0 && fed < deflated.size())) break;
        }
        inflateEnd(&z);
    }
    std::memset(out.data.get() + out.size, 0, padding);
    return out;
}

}  // namespace platform
