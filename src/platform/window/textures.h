#pragma once
// Named textures made from RGBA images, drawn by the toolkit through their id.
//
// A name holds at most one texture: uploading under a name already in use replaces its texture
// (the old one stays valid until the end of the frame being drawn). Textures are sampled with linear
// filtering. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <imgui.h>

#include "platform/image/image.h"

namespace platform {

struct Texture {
    ImTextureID id = nullptr;
    ImVec2 size;  // pixels
};

class TextureStore {
public:
    virtual ~TextureStore() = default;

    // Uploads `image` under `name`, replacing the texture of that name. Pre: image not empty.
    virtual Texture upload(std::string_view name, const Image& image) = 0;

    // Releases the texture of `name`, if any, once the frame being drawn is done.
    virtual void release(std::string_view name) = 0;

    // The texture held under `name`; id nullptr when none.
    [[nodiscard]] virtual Texture find(std::string_view name) const = 0;
};

// Textures kept in memory without a GPU: for running frames headless (tests, benchmarks). Each
// upload gets a new id; the images stay readable through `image`.
class MemoryTextures final : public TextureStore {
public:
    Texture upload(std::string_view name, const Image& image) override;
    void release(std::string_view name) override;
    [[nodiscard]] Texture find(std::string_view name) const override;

    // The image held under `name`, nullptr when none.
    [[nodiscard]] const Image* image(std::string_view name) const;

private:
    struct Entry {
        Texture texture;
        Image image;
    };
    std::map<std::string, Entry, std::less<>> entries_;
    std::uintptr_t next_id_ = 1;
};

}  // namespace platform
