#include "engine/render/texture.hpp"

#include <climits>
#include <cstring>
#include <vector>

#include <GL/glew.h>
#include <stb_image.h>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"

namespace orv {

namespace {

GLenum format_for(std::int32_t channels) {
    switch (channels) {
    case 1: return GL_RED;
    case 2: return GL_RG;
    case 3: return GL_RGB;
    default: return GL_RGBA;
    }
}

bool fits_gl(std::int32_t width, std::int32_t height) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    return max_size <= 0 || (width <= max_size && height <= max_size);
}

}  // namespace

std::optional<image_size> encoded_image_size(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0 || size > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &n) || w <= 0 || h <= 0) {
        return std::nullopt;
    }
    return image_size{w, h};
}

bool image_size_allowed(image_size size) {
    return size.width > 0 && size.height > 0 && size.width <= texture::max_image_side &&
           size.height <= texture::max_image_side &&
           std::int64_t{size.width} * size.height <= texture::max_image_pixels;
}

texture::texture(const std::string& path, bool flip_vertically, std::int32_t filter_mode) : filter_mode_(filter_mode) {
    load_from_file(path, flip_vertically);
}

texture::texture(const std::uint8_t* data, std::size_t size, bool flip_vertically) {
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
    // A few bytes can claim a huge image and stb would allocate all of it before inflating:
    // judge the size from the header first.
    const auto declared = encoded_image_size(data, size);
    if (!declared || !image_size_allowed(*declared) || !fits_gl(declared->width, declared->height)) {
        return false;
    }
    int w = 0, h = 0, n = 0;
    stbi_set_flip_vertically_on_load(flip_vertically ? 1 : 0);
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 4);
    stbi_set_flip_vertically_on_load(0);
    if (!pixels) {
        return false;
    }
    // An image larger than the GPU takes cannot become a texture.
    const bool ok = w > 0 && h > 0 && fits_gl(w, h);
    if (ok) {
        width_ = w;
        height_ = h;
        channels_ = n;
        upload(pixels, GL_RGBA);
    }
    stbi_image_free(pixels);
    return ok;
}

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
        const std::size_t row = static_cast<std::size_t>(channels) * static_cast<std::size_t>(width);
        const std::size_t rows = static_cast<std::size_t>(height);
        reversed.resize(row * rows);
        for (std::size_t y = 0; y < rows; ++y) {
            std::memcpy(reversed.data() + y * row, pixels + (rows - 1 - y) * row, row);
        }
        source = reversed.data();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    upload(source, format);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void texture::upload(const void* pixels, std::uint32_t format) {
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    filter_mode_ == filter_mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width_, height_, 0, format, GL_UNSIGNED_BYTE, pixels);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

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
    framebuffer_ = colour_ = depth_stencil_ = 0;
    width_ = height_ = 0;
}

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
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);

    glGenRenderbuffers(1, &depth_stencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_stencil_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil_);

    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log_error("render_texture: framebuffer incomplete", status);
        release();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

}  // namespace orv
