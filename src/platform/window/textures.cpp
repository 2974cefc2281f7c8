/*
 * Keeps textures in a name-keyed map together with a copy of each image, handing out ids from a
 * counter instead of GPU objects.
 */
#include "platform/window/textures.h"

namespace platform {

Texture MemoryTextures::upload(std::string_view name, const Image& image) {
    // Ids count up from 1, so the null id that find returns for a missing name is not handed out,
    // and a re-upload gets a new id.
    Texture texture{reinterpret_cast<ImTextureID>(next_id_++),
                    ImVec2(static_cast<float>(image.width), static_cast<float>(image.height))};
    auto it = entries_.find(name);
    if (it == entries_.end()) {
        entries_.emplace(std::string(name), Entry{texture, image});
    } else {
        it->second = Entry{texture, image};
    }
    return texture;
}

void MemoryTextures::release(std::string_view name) {
    if (auto it = entries_.find(name); it != entries_.end()) entries_.erase(it);
}

Texture MemoryTextures::find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? Texture{} : it->second.texture;
}

const Image* MemoryTextures::image(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second.image;
}

}  // namespace platform
