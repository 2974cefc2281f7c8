#include "analysis/cover.h"

#include <new>

namespace analysis {

namespace {

// The most pixels a picture may have to be decoded as a cover: 8000 x 8000, above a 600 dpi scan
// of a 12-inch sleeve (7200 x 7200). Decoding it takes 256 MB; a crafted 16000 x 16000 picture in a
// few kilobytes would take 1 GB and seconds.
constexpr std::uint64_t MAX_COVER_PIXELS = std::uint64_t{8000} * 8000;

bool within_budget(std::span<const std::uint8_t> bytes) {
    const auto size = platform::picture_size(bytes);
    return size && std::uint64_t{size->first} * size->second <= MAX_COVER_PIXELS;
}

std::optional<platform::Image> first_decodable(std::span<const std::span<const std::uint8_t>> pictures,
                                                   std::uint32_t size) {
    for (const auto bytes : pictures) {
        if (!within_budget(bytes)) continue;
        if (auto image = platform::decode_image(bytes)) return platform::fit_to_box(*image, size);
    }
    return std::nullopt;
}

std::optional<platform::Image> cover_of_file(const std::filesystem::path& path, std::uint32_t size) {
    auto file = platform::open_media_file(path);
    if (!file) return std::nullopt;
    auto reader = platform::MediaReader::open(std::move(*file), platform::extension_hint(path),
                                              platform::MediaReader::Use::PicturesOnly);
    if (!reader) return std::nullopt;
    return cover_of(reader->metadata(), size);
}

}  // namespace

std::optional<platform::Image> cover_of(const std::optional<platform::MetadataRevision>& metadata,
                                            std::uint32_t size) {
    if (!metadata) return std::nullopt;
    if (auto image = first_decodable(metadata->media, size)) return image;
    for (const auto& track : metadata->tracks) {
        if (auto image = first_decodable(track.pictures, size)) return image;
    }
    return std::nullopt;
}

std::optional<platform::Image> read_cover(const std::filesystem::path& path, std::uint32_t size) {
    try {
        return cover_of_file(path, size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // a picture too large for the memory left is no cover
    }
}

}  // namespace analysis
