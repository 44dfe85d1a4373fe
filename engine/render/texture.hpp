#pragma once
// GPU images: an immutable 2D texture, and an offscreen colour + depth-stencil target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/image.hpp"

namespace orv {

class texture {
public:
    // Filter mode 1 minifies through mipmaps; any other value picks the nearest pixel.
    static constexpr std::int32_t filter_mipmapped = 1;
    static constexpr std::int32_t filter_nearest = 0;
    // What loading an encoded image makes at its peak, four bytes a pixel each time: the decoded
    // pixels beside the GL's copy and that copy's mipmaps (a third more). The decoded pixels are
    // freed before the mipmaps are made, which Mesa makes in a new copy of the whole chain.
    static constexpr std::int64_t load_bytes(std::int64_t pixels) { return 4 * pixels * 7 / 3; }
    // Encoded images are decoded within these, their side also within what the GL takes: at most
    // 8192 x 4096 pixels, a load of 299 MiB, so that with the decoder's own state no small file
    // makes a load cost 512 MB. A progressive JPEG's coefficients are freed before the upload.
    static constexpr image_limits decode_limits{.max_pixels = std::int64_t{1} << 25};
    // Encoded images with more pixels than this are refused before decoding.
    static constexpr std::int64_t max_image_pixels = decode_limits.max_pixels;
    // The longest side taken where the GL limit cannot be asked (decoding away from GL); the
    // upload still checks the GL limit.
    static constexpr std::int32_t max_image_side = decode_limits.max_side;

    // From an image file read through the engine file layer.
    explicit texture(const std::string& path, bool flip_vertically = false, std::int32_t filter_mode = filter_mipmapped);
    // From an encoded PNG or JPEG image in memory; nearest-pixel minification unless asked.
    texture(const std::uint8_t* data, std::size_t size, bool flip_vertically = false,
            std::int32_t filter_mode = filter_nearest);
    // From raw 8-bit pixels with 1 to 4 channels, rows top to bottom unless flipped.
    texture(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t channels,
            bool flip_vertically = false, std::int32_t filter_mode = filter_mipmapped);
    virtual ~texture();
    texture(const texture&) = delete;
    texture& operator=(const texture&) = delete;

    // Each loader does nothing when the texture already holds an image.
    void load_from_file(const std::string& path, bool flip_vertically);
    void load_from_memory(const std::uint8_t* data, std::size_t size, bool flip_vertically);
    void load_from_pixels(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t channels,
                          bool flip_vertically);

    void bind(std::uint8_t unit) const;
    void unbind(std::uint8_t unit) const;

    std::uint32_t id() const { return id_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t channels() const { return channels_; }
    std::int32_t filter_mode() const { return filter_mode_; }

private:
    bool decode(const std::uint8_t* data, std::size_t size, bool flip_vertically);
    // `owned`, when given, holds the pixels and is emptied once the GL has its copy.
    void upload(const void* pixels, std::uint32_t format, std::vector<std::uint8_t>* owned = nullptr);

    std::uint32_t id_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t channels_ = 0;
    std::int32_t filter_mode_ = filter_nearest;
};

// No decode makes more than the load it is part of, and a load at the ceiling stays as stated.
static_assert(texture::decode_limits.max_decode_bytes <= texture::load_bytes(texture::decode_limits.max_pixels));
static_assert(texture::load_bytes(texture::decode_limits.max_pixels) < std::int64_t{300} << 20);

// Colour texture plus depth-stencil buffer to draw into. Either all GL names exist with the size
// they were made with, or everything is 0.
class render_texture {
public:
    render_texture() = default;
    ~render_texture();
    render_texture(const render_texture&) = delete;
    render_texture& operator=(const render_texture&) = delete;

    // Makes the target exist at that size (each side at least 1); true when it is complete.
    // Cheap when the size is unchanged. The framebuffer bound before the call stays bound.
    bool resize(std::int32_t width, std::int32_t height);
    void release();

    std::uint32_t framebuffer() const { return framebuffer_; }
    std::uint32_t texture() const { return colour_; }
    std::uint32_t depth_stencil() const { return depth_stencil_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

private:
    std::uint32_t framebuffer_ = 0;
    std::uint32_t colour_ = 0;
    std::uint32_t depth_stencil_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

}  // namespace orv
