/*
 * Parses SVG bytes with librsvg, finds the document's own size and scales it so its larger side
 * spans `size` pixels, renders it into a Cairo ARGB32 surface, then converts that surface's
 * premultiplied pixels into straight RGBA bytes. Each library object is held in a unique_ptr with
 * a deleter that calls its library's free function, so every early return releases the handle,
 * surface, context and errors. The size checks come before the surface is made, so nothing is
 * allocated for a size that cannot be drawn.
 */
#include "platform/image/svg_image.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <librsvg/rsvg.h>

namespace platform {
namespace {

struct HandleDeleter {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

// The document's own size in pixels: its width and height, else its view box.
bool intrinsic_size(RsvgHandle* handle, double& width, double& height) {
    // Succeeds when the width and height convert to pixels. Otherwise the view box supplies the
    // size, and with no view box either the caller fails with "taille".
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return true;
    gboolean has_width = FALSE;
    gboolean has_height = FALSE;
    gboolean has_viewbox = FALSE;
    RsvgLength w{};
    RsvgLength h{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
    if (!has_viewbox) return false;
    width = viewbox.width;
    height = viewbox.height;
    return true;
}

std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
    // Adding alpha / 2 rounds to the nearest value: channel 64 at alpha 128 gives (16320 + 64) /
    // 128 = 128. The min clamps a channel larger than its alpha. The caller never passes alpha 0.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

}  // namespace

std::expected<Image, std::string> svg_image(std::string_view svg, std::uint32_t size) {
    GError* raw_error = nullptr;
    std::unique_ptr<RsvgHandle, HandleDeleter> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &raw_error));
    // Taken into ownership at once, so the GError is freed on every path. Its message is never
    // used.
    std::unique_ptr<GError, ErrorDeleter> error(raw_error);
    if (!handle) return std::unexpected(std::string("SVG intégré"));

    double width = 0;
    double height = 0;
    if (!intrinsic_size(handle.get(), width, height)) return std::unexpected(std::string("taille"));
    // A side that is not a number counts as the smaller one.
    const double larger = std::isnan(height) ? width : std::isnan(width) ? height : std::max(width, height);
    // Example: width 200, height 90, size 64 gives f = 0.32. The sides become ceil(64) = 64 and
    // ceil(28.8) = 29.
    const double f = static_cast<double>(size) / larger;
    const double pixel_width = std::ceil(width * f);
    const double pixel_height = std::ceil(height * f);
    // The test is written negated so that NaN and infinite sides also fail, since every comparison
    // with NaN is false. A `size` of 0, or a zero larger side, ends here as well.
    if (!(pixel_width >= 1 && pixel_height >= 1 && pixel_width <= 32767 && pixel_height <= 32767)) {
        return std::unexpected(std::string("taille"));
    }

    const int w = static_cast<int>(pixel_width);
    const int h = static_cast<int>(pixel_height);
    // Cairo reports a failed creation through the surface's status, not with a null pointer, hence
    // the status check.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string("taille"));
    {
        // Scoped so the cairo_t is destroyed before the surface is flushed and its pixels are
        // read.
        std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
        // The scale maps document units to pixels, which lets the viewport stay at the document's
        // own width and height.
        cairo_scale(cr.get(), f, f);
        const RsvgRectangle viewport{0, 0, width, height};
        GError* render_error = nullptr;
        const bool rendered = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &render_error);
        std::unique_ptr<GError, ErrorDeleter> owned(render_error);
        if (!rendered) return std::unexpected(std::string("SVG intégré"));
    }
    // Must come before cairo_image_surface_get_data, so the pixels read are the finished drawing.
    cairo_surface_flush(surface.get());

    // Cairo's pixels are premultiplied, native-endian 0xAARRGGBB words.
    Image image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    // The product is computed in size_t, not in 32-bit arithmetic.
    image.rgba.resize(std::size_t{image.width} * image.height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    std::uint8_t* out = image.rgba.data();
    for (int y = 0; y < h; ++y) {
        // Rows may be padded, so each row starts at y * stride rather than at y * w * 4.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x, out += 4) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            // Fully transparent pixels become all zero, which also keeps unpremultiply from
            // dividing by zero.
            if (a == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            // Red sits in bits 16–23, green in 8–15 and blue in 0–7. They are written out in R, G,
            // B, A order.
            out[0] = unpremultiply((p >> 16) & 0xFF, a);
            out[1] = unpremultiply((p >> 8) & 0xFF, a);
            out[2] = unpremultiply(p & 0xFF, a);
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    return image;
}

}  // namespace platform
