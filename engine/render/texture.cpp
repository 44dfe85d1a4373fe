/*
 * Uploads images as GL textures and builds offscreen targets to draw into. The file and memory
 * loaders pass through `decode`, raw pixels are checked and flipped here, and both ways end in
 * `upload`. A nonzero `id_` marks a filled texture and turns further loads away, while a refused
 * load leaves it 0 so that another can follow. A `render_texture`, in contrast, is remade whenever
 * its size changes. The GL calls need a current context, those in the destructors included.
 */
#include "engine/render/texture.hpp"

#include <cstring>
#include <vector>

#include <GL/glew.h>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"

namespace orv {

namespace {

// `upload` uses the result both as the internal format and as the layout of the source bytes. A
// one-channel image lands in red, and shaders read 0 for green and blue.
GLenum format_for(std::int32_t channels) {
    switch (channels) {
    case 1: return GL_RED;
    case 2: return GL_RG;
    case 3: return GL_RGB;
    default: return GL_RGBA;
    }
}

// `max_size` stays 0 if the query gives no answer, and then any size passes.
bool fits_gl(std::int32_t width, std::int32_t height) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    return max_size <= 0 || (width <= max_size && height <= max_size);
}

}  // namespace

// The filter mode is set in the initialiser because the load in the body already reads it. A
// failed load is only logged, so callers can tell by `id()` being 0.
texture::texture(const std::string& path, bool flip_vertically, std::int32_t filter_mode) : filter_mode_(filter_mode) {
    load_from_file(path, flip_vertically);
}

texture::texture(const std::uint8_t* data, std::size_t size, bool flip_vertically, std::int32_t filter_mode)
    : filter_mode_(filter_mode) {
    load_from_memory(data, size, flip_vertically);
}

texture::texture(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t channels,
                 bool flip_vertically, std::int32_t filter_mode)
    : filter_mode_(filter_mode) {
    load_from_pixels(pixels, width, height, channels, flip_vertically);
}

texture::~texture() {
    if (id_ != 0) {
        glDeleteTextures(1, &id_);
    }
}

void texture::load_from_file(const std::string& path, bool flip_vertically) {
    if (id_ != 0) {
        return;
    }
    const auto bytes = files::read(path);
    // The order matters: the bytes are looked at only once the read has succeeded and is not
    // empty. One message stands for all three failures.
    if (!bytes || bytes->empty() ||
        !decode(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(), flip_vertically)) {
        log_error("Texture::load_from_file(): nothing here", path);
    }
}

void texture::load_from_memory(const std::uint8_t* data, std::size_t size, bool flip_vertically) {
    if (id_ != 0 || !data || size == 0) {
        return;
    }
    if (!decode(data, size, flip_vertically)) {
        log_error("Texture::load_from_memory(): error loading from memory");
    }
}

bool texture::decode(const std::uint8_t* data, std::size_t size, bool flip_vertically) {
    // An image larger than the GPU takes cannot become a texture: refused from its header.
    image_limits limits = decode_limits;
    GLint gl_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl_side);
    // The limit can only go down: a GL maximum below `max_side` replaces it, a larger one changes
    // nothing, and 0 counts as no answer.
    if (gl_side > 0 && gl_side < limits.max_side) limits.max_side = gl_side;
    auto image = decode_image(data, size, limits, flip_vertically);
    if (!image) {
        return false;
    }
    // `upload` takes the size from these members, so they are set first. `channels_` keeps the
    // count from the image's header although the pixels go up as RGBA, so it can differ from what
    // the GPU holds.
    width_ = image->header.size.width;
    height_ = image->header.size.height;
    channels_ = image->header.channels;
    upload(image->pixels.data(), GL_RGBA, &image->pixels);
    return true;
}

// `pixels` must hold width x height x channels bytes with no padding between rows. Each check
// comes before the first member changes, so a refused call leaves the texture as it was.
void texture::load_from_pixels(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                               std::int32_t channels, bool flip_vertically) {
    if (id_ != 0) {
        return;
    }
    if (channels < 1 || channels > 4) {
        log_error("texture::load_from_pixels(): unsupported channel count", channels);
        return;
    }
    if (!pixels || width <= 0 || height <= 0) {
        return;
    }
    if (!fits_gl(width, height)) {
        log_error("texture::load_from_pixels(): larger than the GPU takes", width, "x", height);
        return;
    }
    width_ = width;
    height_ = height;
    channels_ = channels;
    const GLenum format = format_for(channels);
    std::vector<std::uint8_t> reversed;
    const void* source = pixels;
    if (flip_vertically) {
        // Widened before multiplying, so that a large image does not overflow 32-bit arithmetic.
        const std::size_t row = static_cast<std::size_t>(channels) * static_cast<std::size_t>(width);
        const std::size_t rows = static_cast<std::size_t>(height);
        reversed.resize(row * rows);
        for (std::size_t y = 0; y < rows; ++y) {
            // Row y comes from the opposite end: of three rows, row 0 takes source row 2 and row 1
            // stays in the middle.
            std::memcpy(reversed.data() + y * row, pixels + (rows - 1 - y) * row, row);
        }
        source = reversed.data();
    }
    // Rows are packed tightly: 5 pixels of 3 channels take 15 bytes, where GL's default alignment
    // of 4 would step 16 and skew the image. The default is put back afterwards; the RGBA rows
    // from `decode` fit it as they are.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only the flipped copy is handed over to be emptied; the caller's own pixels are left alone.
    upload(source, format, flip_vertically ? &reversed : nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Expects `id_` to be 0, since a name already there would be overwritten and lost. It leaves no 2D
// texture bound on the active unit.
void texture::upload(const void* pixels, std::uint32_t format, std::vector<std::uint8_t>* owned) {
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    filter_mode_ == filter_mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width_, height_, 0, format, GL_UNSIGNED_BYTE, pixels);
    // Mesa makes the mipmaps of a texture whose level 0 was made alone (nearest filter) in a new
    // copy of the whole chain: our pixels are not kept through it.
    if (owned) std::vector<std::uint8_t>().swap(*owned);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// `unit` stays the active one afterwards, so later texture calls act on it. An unloaded texture
// binds 0, which is no image.
void texture::bind(std::uint8_t unit) const {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, id_);
}

void texture::unbind(std::uint8_t unit) const {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
}

render_texture::~render_texture() { release(); }

void render_texture::release() {
    if (depth_stencil_ != 0) {
        glDeleteRenderbuffers(1, &depth_stencil_);
    }
    if (colour_ != 0) {
        glDeleteTextures(1, &colour_);
    }
    if (framebuffer_ != 0) {
        glDeleteFramebuffers(1, &framebuffer_);
    }
    // Zeroing the names makes a second call, or the destructor after a release, do nothing.
    framebuffer_ = colour_ = depth_stencil_ = 0;
    width_ = height_ = 0;
}

// Sides below 1 become 1, as a zero-sized attachment would make the framebuffer incomplete. A
// change of size drops the old picture and can change the GL names, so callers must fetch them
// again.
bool render_texture::resize(std::int32_t width, std::int32_t height) {
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    if (framebuffer_ != 0 && width == width_ && height == height_) {
        return true;
    }
    release();

    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);

    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // There are no mipmaps here, and GL's default minifying filter would need them to sample the
    // texture at all.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);

    glGenRenderbuffers(1, &depth_stencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_stencil_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil_);

    // The check concerns the bound framebuffer, so it runs before the earlier binding returns.
    // Restoring comes before the result is judged, which covers the failure path too.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log_error("render_texture: framebuffer incomplete", status);
        release();
        return false;
    }
    // Recorded only on success, so the early return above never matches a target that failed.
    width_ = width;
    height_ = height;
    return true;
}

}  // namespace orv
