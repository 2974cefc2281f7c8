// The walk of ID3v2 tags as FFmpeg's reader walks them, the marks that make it skip the frames that
// inflate too much, and the reading apart of the pictures among them.
#include "platform/media/tag_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/image/inflate.h"
#include "platform/image/picture_decoder.h"
#include "platform/media/media_reader.h"

namespace platform {

namespace {

// Frames marked in one file at most: a tag of real frames marks none.
constexpr std::size_t MAX_MARKS = 65536;
// Tag headers and frames walked in one file at most (some tenths of a second): a real file has a
// tag or two of some hundreds of frames, walked once or twice. Tags that overlap, each running
// through the rest of a crafted file, would cost a walk of the whole file per header.
constexpr std::uint64_t MAX_WALK_STEPS = 2'000'000;
// Bytes inflated here to find where a held picture starts, past its frame's header.
constexpr std::size_t HEADER_PREFIX = 64 * 1024;

// The ID3v2 frame flags (as FFmpeg reads them, ID3v2.4's, in ID3v2.3 tags too).
constexpr std::uint16_t DATA_LENGTH = 0x0001;
constexpr std::uint16_t UNSYNCHRONISED = 0x0002;
constexpr std::uint16_t ENCRYPTED = 0x0004;
constexpr std::uint16_t COMPRESSED = 0x0008;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A size written as a plain number read as if it were syncsafe, as FFmpeg does.
std::uint32_t as_syncsafe(std::uint32_t size) {
    return (size & 0x7f) + ((size & (0x7fu << 8)) >> 1) + ((size & (0x7fu << 16)) >> 2) +
           ((size & (0x7fu << 24)) >> 3);
}

// An ID3v2 tag header with `magic` ("ID3", or "ea3" for OpenMG files) that FFmpeg accepts.
bool is_tag_header(const std::uint8_t* h, const char* magic) {
    return std::memcmp(h, magic, 3) == 0 && h[3] != 0xff && h[4] != 0xff && !(h[6] & 0x80) && !(h[7] & 0x80) &&
           !(h[8] & 0x80) && !(h[9] & 0x80);
}

}  // namespace

// The file's bytes as FFmpeg will see them: the block just read, the file beyond it, the marks.
struct TagGuard::View {
    int fd = -1;
    off_t block_at = 0;
    const std::uint8_t* block = nullptr;
    std::size_t block_size = 0;
    const std::map<off_t, std::uint8_t>* marks = nullptr;
    std::vector<std::uint8_t> window;  // the file from window_at on, read ahead for the walk
    off_t window_at = -1;
    std::size_t window_size = 0;

    // Reads `n` (at most a few) bytes at `off` into `out`, zeros past the end of the file.
    // Return: how many the file holds there.
    std::size_t read(off_t off, std::size_t n, std::uint8_t* out) {
        std::size_t got = 0;
        if (off >= block_at && off + static_cast<off_t>(n) <= block_at + static_cast<off_t>(block_size)) {
            std::memcpy(out, block + (off - block_at), n);
            got = n;
        } else {
            if (!(off >= window_at && off + static_cast<off_t>(n) <= window_at + static_cast<off_t>(window_size))) {
                window.resize(16 * 1024);
                ssize_t r;
                do {
                    r = ::pread(fd, window.data(), window.size(), off);
                } while (r < 0 && errno == EINTR);
                window_at = off;
                window_size = r > 0 ? static_cast<std::size_t>(r) : 0;
            }
            got = std::min<std::size_t>(n, static_cast<std::size_t>(window_at + static_cast<off_t>(window_size) - off));
            std::memcpy(out, window.data() + (off - window_at), got);
            std::memset(out + got, 0, n - got);
        }
        for (auto it = marks->lower_bound(off); it != marks->end() && it->first < off + static_cast<off_t>(n); ++it)
            out[it->first - off] = it->second;
        return got;
    }

    // FFmpeg's look at where the next frame would start: 1 for a frame name (or zeros), 0 for
    // anything else, -1 past the end of the file.
    int frame_name_at(off_t off) {
        std::uint8_t name[4];
        if (read(off, 4, name) < 4) return -1;
        if (be32(name) == 0) return 1;
        return std::all_of(name, name + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })
                   ? 1
                   : 0;
    }
};

bool TagGuard::walk(View& view, off_t tag, const std::function<bool()>& spent) {
    std::uint8_t h[10];
    if (view.read(tag, 10, h) < 10) return true;
    const int version = h[3];
    // ID3v2.2 frames carry no flags, and FFmpeg skips a tag of any other version whole.
    if (version != 3 && version != 4) return true;
    std::int64_t len = (std::int64_t{h[6]} << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
    const bool unsynchronised = h[5] & 0x80;
    off_t pos = tag + 10;
    if (h[5] & 0x40) {
        std::uint8_t e[4];
        view.read(pos, 4, e);
        pos += 4;
        std::int64_t extended = 0;
        for (const std::uint8_t b : e) extended = (extended << 7) + (b & 0x7f);
        if (version == 4) extended -= 4;
        if (extended < 0) return true;
        pos += extended;
        len -= extended + 4;
        if (len < 0) return true;
    }
    if (++steps_ > MAX_WALK_STEPS) return false;
    for (unsigned frames = 1; len >= 10; ++frames) {
        if (++steps_ > MAX_WALK_STEPS) return false;
        if (frames % 1024 == 0 && spent()) return false;
        std::uint8_t f[10];
        if (view.read(pos, 10, f) < 4) break;
        pos += 4;
        std::uint32_t size = be32(f + 4);
        if (version == 4 && size > 0x7f) {
            // Some writers put plain sizes in ID3v2.4 tags: FFmpeg takes the one after which the
            // next frame starts.
            const off_t flags_end = pos + 4 + 2;
            if (size < static_cast<std::uint64_t>(len)) {
                if (view.frame_name_at(flags_end + as_syncsafe(size)) == 1) {
                    size = as_syncsafe(size);
                } else if (view.frame_name_at(flags_end + size) != 1) {
                    break;
                }
            } else {
                size = as_syncsafe(size);
            }
        }
        pos += 4;
        const off_t flags_at = pos;
        const std::uint16_t flags = static_cast<std::uint16_t>((f[8] << 8) | f[9]);
        pos += 2;
        if (size > (1u << 28)) break;
        len -= 10 + static_cast<std::int64_t>(size);
        if (len < 0) break;
        const off_t next = pos + size;
        if (size == 0) continue;
        std::uint32_t stored = size;
        std::uint64_t declared = size;
        if (flags & DATA_LENGTH) {
            if (size < 4) break;
            std::uint8_t d[4];
            view.read(pos, 4, d);
            declared = be32(d);
            stored -= 4;
            pos += 4;
        }
        const bool encrypted = flags & ENCRYPTED;
        if ((flags & COMPRESSED) && !encrypted && f[0] != 0 &&
            declared > std::uint64_t{stored} * INFLATION_FACTOR + INFLATION_SLACK) {
            if (!marks_.contains(flags_at + 1)) {
                if (marks_.size() >= MAX_MARKS) return false;
                marks_[flags_at + 1] = static_cast<std::uint8_t>(flags | ENCRYPTED);
            }
            if (std::memcmp(f, "APIC", 4) == 0 && pictures_.size() < MAX_HELD_PICTURES &&
                std::ranges::none_of(pictures_, [&](const HeldPicture& p) { return p.at == pos; }))
                pictures_.push_back(HeldPicture{pos, stored, static_cast<std::uint32_t>(declared),
                                                unsynchronised || (flags & UNSYNCHRONISED)});
        } else if (!encrypted && f[0] == 0) {
            break;  // padding
        }
        pos = next;
    }
    return true;
}

bool TagGuard::bound_movie(View& view, off_t type) {
    // As FFmpeg reads it: "cmov", a "dcom" atom saying "zlib", a "cmvd" atom and its length.
    std::uint8_t a[28];
    if (view.read(type, sizeof a, a) < sizeof a) return true;
    if (std::memcmp(a, "cmov", 4) != 0 || std::memcmp(a + 8, "dcomzlib", 8) != 0 || std::memcmp(a + 20, "cmvd", 4) != 0)
        return true;
    if (be32(a + 24) <= MAX_MOVIE_INFLATED) return true;
    if (!marks_.contains(type + 24)) {
        if (marks_.size() + 4 > MAX_MARKS) return false;
        for (int i = 0; i < 4; ++i)
            marks_[type + 24 + i] = static_cast<std::uint8_t>(MAX_MOVIE_INFLATED >> (24 - 8 * i));
    }
    return true;
}

bool TagGuard::guard(int fd, off_t at, std::uint8_t* bytes, std::size_t size, const std::function<bool()>& spent) {
    View view;
    view.fd = fd;
    view.block_at = at;
    view.block = bytes;
    view.block_size = size;
    view.marks = &marks_;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = bytes[i];
        if (c != 'I' && c != 'e' && c != 'c') continue;
        if (i + 1 < size && bytes[i + 1] != (c == 'I' ? 'D' : c == 'e' ? 'a' : 'm')) continue;
        const off_t here = at + static_cast<off_t>(i);
        if (c == 'c') {
            if (!bound_movie(view, here)) return false;
            continue;
        }
        std::uint8_t h[10];
        if (view.read(here, 10, h) < 10) continue;
        if (!is_tag_header(h, "ID3") && !is_tag_header(h, "ea3")) continue;
        if (!walk(view, here, spent)) return false;
    }
    for (auto it = marks_.lower_bound(at); it != marks_.end() && it->first < at + static_cast<off_t>(size); ++it)
        bytes[it->first - at] = it->second;
    return true;
}

std::optional<DeflatedPicture> read_held_picture(int fd, const HeldPicture& held) {
    if (held.stored == 0 || held.stored > MAX_DECODER_ALLOCATION) return std::nullopt;
    // What the file holds of it: a frame may declare more than the file has.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= held.at) return std::nullopt;
    std::vector<std::uint8_t> raw(std::min<std::uint64_t>(held.stored, static_cast<std::uint64_t>(st.st_size - held.at)));
    std::size_t got = 0;
    while (got < raw.size()) {
        const ssize_t r = ::pread(fd, raw.data() + got, raw.size() - got, held.at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    raw.resize(got);
    DeflatedPicture picture;
    picture.declared = held.declared;
    if (held.unsynchronised) {
        // The zero byte after each 0xFF is the writer's, not the stream's (FFmpeg keeps the second
        // of two such zeros in a row).
        picture.bytes.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            picture.bytes.push_back(raw[i]);
            if (raw[i] == 0xff && i + 1 < raw.size() && raw[i + 1] == 0) ++i;
        }
    } else {
        picture.bytes = std::move(raw);
    }

    // The frame's header: text encoding, MIME type, picture type, description.
    const Inflated inflated = inflate_at_most(picture.bytes, HEADER_PREFIX);
    const std::span<const std::uint8_t> head = inflated.bytes();
    const std::size_t n = head.size();
    if (n < 2) return std::nullopt;
    const std::uint8_t encoding = head[0];
    const auto zero_from = [&](std::size_t from) -> std::optional<std::size_t> {
        const auto it = std::find(head.begin() + static_cast<std::ptrdiff_t>(std::min(from, n)), head.end(), 0);
        if (it == head.end()) return std::nullopt;
        return static_cast<std::size_t>(it - head.begin()) + 1;
    };
    auto at = zero_from(1);  // past the MIME type
    if (!at || *at + 1 > n) return std::nullopt;
    std::size_t i = *at + 1;  // past the picture type
    if (encoding == 0 || encoding == 3) {
        at = zero_from(i);
        if (!at) return std::nullopt;
        i = *at;
    } else if (encoding == 1 || encoding == 2) {
        if (encoding == 1) {
            if (i + 2 > n || !((head[i] == 0xff && head[i + 1] == 0xfe) || (head[i] == 0xfe && head[i + 1] == 0xff)))
                return std::nullopt;
            i += 2;
        }
        for (;; i += 2) {
            if (i + 2 > n) return std::nullopt;
            if (head[i] == 0 && head[i + 1] == 0) break;
        }
        i += 2;
    }
    if (!picture_format(head.subspan(std::min(i, n)))) return std::nullopt;
    picture.skip = i;
    return picture;
}

}  // namespace platform
