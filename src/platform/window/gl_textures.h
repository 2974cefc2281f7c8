#pragma once
// Named textures held by the OpenGL context of the window shell. Replaced and released textures are
// deleted by `end_frame`, after the frame that may still draw them was rendered. Main thread, with
// the window's GL context current.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/window/textures.h"

namespace platform {

class GlTextures final : public TextureStore {
public:
    GlTextures() = default;
    GlTextures(const GlTextures&) = delete;
    GlTextures& operator=(const GlTextures&) = delete;
    ~GlTextures() override;

    Texture upload(std::string_view name, const Image& image) override;
    void release(std::string_view name) override;
    [[nodiscard]] Texture find(std::string_view name) const override;

    // Deletes the textures replaced or released before the frame just rendered.
    void end_frame();

private:
    std::map<std::string, Texture, std::less<>> textures_;
    std::vector<std::uint32_t> retired_;
};

}  // namespace platform
