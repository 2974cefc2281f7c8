#include "support/hostile_files.h"

#include <cmath>

#include <zlib.h>

namespace hostile {

namespace {

void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_le32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_le16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_text(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

Id3Frame text_frame(const std::string& id, const std::string& text, std::uint8_t encoding) {
    Id3Frame f{id, {encoding}};
    put_text(f.payload, text);
    return f;
}

Id3Frame user_text_frame(const std::string& description, const std::string& value) {
    Id3Frame f{"TXXX", {0}};
    put_text(f.payload, description);
    f.payload.push_back(0);
    put_text(f.payload, value);
    return f;
}

Id3Frame picture_frame(const Bytes& picture) {
    Id3Frame f{"APIC", {0}};
    put_text(f.payload, "image/png");
    f.payload.push_back(0);
    f.payload.push_back(3);  // front cover
    f.payload.push_back(0);  // empty description
    f.payload.insert(f.payload.end(), picture.begin(), picture.end());
    return f;
}

std::vector<Id3Frame> many_frames(std::size_t count) {
    std::vector<Id3Frame> frames;
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i) frames.push_back(user_text_frame("k" + std::to_string(i), "v"));
    return frames;
}

Bytes mp3(const std::vector<Id3Frame>& frames, double seconds) {
    Bytes out;
    if (!frames.empty()) {
        Bytes body;
        for (const Id3Frame& f : frames) {
            put_text(body, f.id);
            put_be32(body, static_cast<std::uint32_t>(f.payload.size()));
            body.push_back(0);
            body.push_back(0);
            body.insert(body.end(), f.payload.begin(), f.payload.end());
        }
        put_text(out, "ID3");
        out.insert(out.end(), {3, 0, 0});
        const auto size = static_cast<std::uint32_t>(body.size());  // syncsafe: 7 bits a byte
        for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7f));
        out.insert(out.end(), body.begin(), body.end());
    }
    // MPEG-1 layer III, no CRC, 128 kbit/s, 44.1 kHz, stereo: 417 bytes a frame of 1152 samples.
    // Zero side information decodes as silence.
    const auto count = static_cast<std::size_t>(std::ceil(seconds * 44100.0 / 1152.0));
    for (std::size_t i = 0; i < count; ++i) {
        out.insert(out.end(), {0xff, 0xfb, 0x90, 0x00});
        out.resize(out.size() + 413, 0);
    }
    return out;
}

Bytes wav(std::uint32_t rate, std::size_t frames) {
    const auto data = static_cast<std::uint32_t>(frames * 4);
    Bytes out;
    put_text(out, "RIFF");
    put_le32(out, 36 + data);
    put_text(out, "WAVEfmt ");
    put_le32(out, 16);
    put_le16(out, 1);  // PCM
    put_le16(out, 2);
    put_le32(out, rate);
    put_le32(out, rate * 4u);  // wraps for absurd rates, as a crafted header may
    put_le16(out, 4);
    put_le16(out, 16);
    put_text(out, "data");
    put_le32(out, data);
    out.resize(out.size() + data, 0);
    return out;
}

Bytes wav_with_huge_list(std::uint32_t declared) {
    Bytes out = wav(44100, 44100);
    const std::size_t list_at = out.size();
    put_text(out, "LIST");
    put_le32(out, declared);
    put_text(out, "INFOINAM");
    put_le32(out, declared - 16);
    put_text(out, "Titre");
    // The RIFF size covers what is declared, as a writer that trusted the LIST size would say.
    const std::uint32_t riff = static_cast<std::uint32_t>(list_at - 8 + 8) + declared;
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
}

Bytes bilevel_png(std::uint32_t width, std::uint32_t height) {
    const std::size_t row = 1 + (width + 7) / 8;  // filter byte, then the bits
    const std::size_t raw_size = row * height;
    Bytes raw(raw_size, 0);
    uLongf packed_size = compressBound(static_cast<uLong>(raw_size));
    Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw_size), Z_BEST_COMPRESSION);
    packed.resize(packed_size);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit, greyscale, deflate, no filter, no interlace
    png_chunk(out, "IHDR", header);
    png_chunk(out, "IDAT", packed);
    png_chunk(out, "IEND", {});
    return out;
}

Bytes paeth_png(std::uint32_t width, std::uint32_t height) {
    const std::size_t row_size = 1 + std::size_t{width} * 3;
    Bytes row(row_size, 0);
    row[0] = 4;  // Paeth: each byte is predicted from three neighbours, so none can be skipped
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);  // long matches: the slowest to inflate, as real pictures are
    Bytes packed;
    Bytes out_chunk(1 << 16);
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row_size);
        do {
            z.next_out = out_chunk.data();
            z.avail_out = static_cast<uInt>(out_chunk.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), out_chunk.data(), z.next_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
    png_chunk(out, "IHDR", header);
    png_chunk(out, "IDAT", packed);
    png_chunk(out, "IEND", {});
    return out;
}

}  // namespace hostile
