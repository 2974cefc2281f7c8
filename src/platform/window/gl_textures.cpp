/*
 * Backs the named-texture store with OpenGL textures. A texture that is replaced or released is
 * not deleted at once: its GL name goes to a retired list, and end_frame deletes every retired
 * name in one call once the frame that may still draw it has been rendered.
 */
#include "platform/window/gl_textures.h"

#include <GL/gl.h>

namespace platform {
namespace {

// The texture id holds the GL name widened to a pointer-sized integer; this reverses the cast made
// in upload.
GLuint gl_name(ImTextureID id) {
    return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
}

}  // namespace

GlTextures::~GlTextures() {
    // Every live texture is retired too and deleted with the others through end_frame, which needs
    // the GL context still current.
    for (auto& [name, texture] : textures_) retired_.push_back(gl_name(texture.id));
    end_frame();
}

Texture GlTextures::upload(std::string_view name, const Image& image) {
    GLuint handle = 0;
    glGenTextures(1, &handle);
    glBindTexture(GL_TEXTURE_2D, handle);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Alignment 1 and row length 0 read exactly width * 4 bytes per row, whatever the width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());

    const Texture texture{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(handle)),
                          ImVec2(static_cast<float>(image.width), static_cast<float>(image.height))};
    if (auto it = textures_.find(name); it != textures_.end()) {
        retired_.push_back(gl_name(it->second.id));
        it->second = texture;
    } else {
        textures_.emplace(std::string(name), texture);
    }
    return texture;
}

void GlTextures::release(std::string_view name) {
    if (auto it = textures_.find(name); it != textures_.end()) {
        retired_.push_back(gl_name(it->second.id));
        textures_.erase(it);
    }
}

Texture GlTextures::find(std::string_view name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? Texture{} : it->second;
}

void GlTextures::end_frame() {
    if (retired_.empty()) return;
    glDeleteTextures(static_cast<GLsizei>(retired_.size()), retired_.data());
    retired_.clear();
}

}  // namespace platform
