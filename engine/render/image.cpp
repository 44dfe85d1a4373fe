#include "engine/render/image.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <spng.h>
#include <turbojpeg.h>

namespace orv {

namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t be32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

bool is_png(const std::uint8_t* data, std::size_t size) {
    return size >= sizeof(png_signature) && std::memcmp(data, png_signature, sizeof(png_signature)) == 0;
}

bool is_jpeg(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

bool within(image_size s, const image_limits& limits) {
    return s.width <= limits.max_side && s.height <= limits.max_side &&
           std::int64_t{s.width} * s.height <= limits.max_pixels;
}

// Walks the chunks from the signature to IEND (or to the end of the bytes): each must fit in
// what follows it, the first must be a whole IHDR. Nothing is allocated.
image_check check_png(const std::uint8_t* data, std::size_t size, const image_limits& limits) {
    image_check out;
    std::size_t at = sizeof(png_signature);
    if (size - at < 8 + 13 + 4 || be32(data + at) != 13 || std::memcmp(data + at + 4, "IHDR", 4) != 0) {
        out.problem = image_problem::bad_header;
        return out;
    }
    const std::uint8_t* ihdr = data + at + 8;
    const std::uint32_t width = be32(ihdr);
    const std::uint32_t height = be32(ihdr + 4);
    const std::uint8_t colour_type = ihdr[9];
    // The PNG ceiling for a side is 2^31 - 1.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) {
        out.problem = image_problem::bad_header;
        return out;
    }
    static constexpr std::int32_t channels_of_type[7] = {1, 0, 3, 3, 2, 0, 4};
    if (colour_type > 6 || channels_of_type[colour_type] == 0) {
        out.problem = image_problem::bad_header;
        return out;
    }
    image_header header{image_format::png, {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)},
                        channels_of_type[colour_type]};
    bool before_data = true;
    while (at < size) {
        if (size - at < 12) {
            out.problem = image_problem::chunk_overrun;
            break;
        }
        const std::uint32_t length = be32(data + at);
        const std::uint8_t* type = data + at + 4;
        if (length > 0x7fffffffu || length > size - at - 12) {
            out.problem = image_problem::chunk_overrun;
            break;
        }
        if (std::memcmp(type, "IDAT", 4) == 0) before_data = false;
        // Transparency gives the picture an alpha channel of its own (a palette's 4, grey's 2).
        if (before_data && std::memcmp(type, "tRNS", 4) == 0 && (colour_type == 0 || colour_type == 2 || colour_type == 3)) {
            header.channels = colour_type == 0 ? 2 : 4;
        }
        at += 12 + std::size_t{length};
        if (std::memcmp(type, "IEND", 4) == 0) break;
    }
    out.header = header;
    if (out.ok() && !within(header.size, limits)) out.problem = image_problem::too_large;
    return out;
}

struct tj_handle {
    tjhandle h = tjInitDecompress();
    ~tj_handle() {
        if (h) tjDestroy(h);
    }
    tj_handle() = default;
    tj_handle(const tj_handle&) = delete;
    tj_handle& operator=(const tj_handle&) = delete;
};

image_check check_jpeg(tjhandle h, const std::uint8_t* data, std::size_t size, const image_limits& limits) {
    image_check out;
    int width = 0, height = 0, subsampling = 0, colour_space = 0;
    if (!h || tjDecompressHeader3(h, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                                  &colour_space) != 0 ||
        width <= 0 || height <= 0) {
        out.problem = image_problem::bad_header;
        return out;
    }
    out.header = image_header{image_format::jpeg, {width, height}, colour_space == TJCS_GRAY ? 1 : 3};
    if (!within(out.header->size, limits)) out.problem = image_problem::too_large;
    return out;
}

// libspng's allocations, counted against what the header allows. The allocator functions take
// no context, so the budget of the decode running on this thread is found here.
struct spng_budget {
    std::size_t left = 0;
};
thread_local spng_budget* current_spng_budget = nullptr;

// Each block carries its size in front, so frees and reallocations give the bytes back.
constexpr std::size_t block_header = alignof(std::max_align_t);

void* budget_malloc(std::size_t n) {
    spng_budget* b = current_spng_budget;
    if (!b || n > b->left) return nullptr;
    auto* base = static_cast<unsigned char*>(std::malloc(n + block_header));
    if (!base) return nullptr;
    std::memcpy(base, &n, sizeof n);
    b->left -= n;
    return base + block_header;
}

void budget_free(void* p) {
    if (!p) return;
    auto* base = static_cast<unsigned char*>(p) - block_header;
    std::size_t n = 0;
    std::memcpy(&n, base, sizeof n);
    if (current_spng_budget) current_spng_budget->left += n;
    std::free(base);
}

void* budget_realloc(void* p, std::size_t n) {
    if (!p) return budget_malloc(n);
    spng_budget* b = current_spng_budget;
    auto* base = static_cast<unsigned char*>(p) - block_header;
    std::size_t old = 0;
    std::memcpy(&old, base, sizeof old);
    if (!b || (n > old && n - old > b->left)) return nullptr;
    auto* moved = static_cast<unsigned char*>(std::realloc(base, n + block_header));
    if (!moved) return nullptr;
    std::memcpy(moved, &n, sizeof n);
    b->left = b->left + old - n;
    return moved + block_header;
}

void* budget_calloc(std::size_t count, std::size_t each) {
    if (each != 0 && count > std::numeric_limits<std::size_t>::max() / each) return nullptr;
    void* p = budget_malloc(count * each);
    if (p) std::memset(p, 0, count * each);
    return p;
}

spng_alloc budget_allocator{&budget_malloc, &budget_realloc, &budget_calloc, &budget_free};

struct spng_context {
    spng_budget budget;
    spng_budget* previous = current_spng_budget;
    spng_ctx* ctx = nullptr;

    explicit spng_context(std::size_t allowed) {
        budget.left = allowed;
        current_spng_budget = &budget;
        // Checksums are not checked: a picture with a wrong one decodes as it always did.
        ctx = spng_ctx_new2(&budget_allocator, SPNG_CTX_IGNORE_ADLER32);
    }
    ~spng_context() {
        if (ctx) spng_ctx_free(ctx);
        current_spng_budget = previous;
    }
    spng_context(const spng_context&) = delete;
    spng_context& operator=(const spng_context&) = delete;
};

// Ancillary chunks the decoder keeps (text, colour profiles) together take at most the file's
// own size and this much more (compressed text is inflated).
constexpr std::size_t png_chunk_cache = std::size_t{4} << 20;

bool decode_png(const std::uint8_t* data, std::size_t size, const image_limits& limits, bool flip,
                decoded_image& out) {
    const std::size_t width = static_cast<std::size_t>(out.header.size.width);
    const std::size_t height = static_cast<std::size_t>(out.header.size.height);
    // The context, inflate state and a few rows of up to 8 bytes a pixel, besides the chunks.
    const std::size_t cache = size + png_chunk_cache;
    const std::size_t allowed = (std::size_t{1} << 20) + 8 * (8 * width + 64) + cache;
    spng_context png(allowed);
    spng_ctx* ctx = png.ctx;
    if (!ctx) return false;
    const auto side = static_cast<std::uint32_t>(limits.max_side);
    if (spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE) != 0 || spng_set_image_limits(ctx, side, side) != 0 ||
        spng_set_chunk_limits(ctx, size, cache) != 0 || spng_set_png_buffer(ctx, data, size) != 0) {
        return false;
    }
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr) != 0 || ihdr.width != width || ihdr.height != height) return false;
    const std::size_t stride = 4 * width;
    out.pixels.resize(stride * height);
    // Row by row, so a flipped picture is written bottom up with no second copy.
    if (spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
        return false;
    }
    int status = 0;
    do {
        spng_row_info row{};
        status = spng_get_row_info(ctx, &row);
        if (status != 0) break;
        const std::size_t y = flip ? height - 1 - row.row_num : row.row_num;
        status = spng_decode_row(ctx, out.pixels.data() + y * stride, stride);
    } while (status == 0);
    return status == SPNG_EOI;
}

bool decode_jpeg(tjhandle h, const std::uint8_t* data, std::size_t size, bool flip, decoded_image& out) {
    const int width = out.header.size.width;
    const int height = out.header.size.height;
    out.pixels.resize(std::size_t{4} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // A progressive file of endless scans would take endless time: more than 500 are refused.
    int flags = TJFLAG_LIMITSCANS;
    if (flip) flags |= TJFLAG_BOTTOMUP;
    if (tjDecompress2(h, data, static_cast<unsigned long>(size), out.pixels.data(), width, 0, height, TJPF_RGBA,
                      flags) == 0) {
        return true;
    }
    // A warning (a cut-short file, say) still leaves a whole picture, as it always did.
    return tjGetErrorCode(h) == TJERR_WARNING;
}

}  // namespace

image_check check_image(const std::uint8_t* data, std::size_t size, const image_limits& limits) {
    if (data && is_png(data, size)) return check_png(data, size, limits);
    if (data && is_jpeg(data, size)) {
        tj_handle h;
        return check_jpeg(h.h, data, size, limits);
    }
    image_check out;
    out.problem = image_problem::unknown_format;
    return out;
}

std::optional<decoded_image> decode_image(const std::uint8_t* data, std::size_t size, const image_limits& limits,
                                          bool flip_vertically, image_problem* problem) {
    image_problem local = image_problem::none;
    image_problem& why = problem ? *problem : local;
    decoded_image out;
    if (data && is_png(data, size)) {
        const image_check check = check_png(data, size, limits);
        why = check.problem;
        if (!check.ok()) return std::nullopt;
        out.header = *check.header;
        if (!decode_png(data, size, limits, flip_vertically, out)) {
            why = image_problem::undecodable;
            return std::nullopt;
        }
        return out;
    }
    if (data && is_jpeg(data, size)) {
        tj_handle h;
        const image_check check = check_jpeg(h.h, data, size, limits);
        why = check.problem;
        if (!check.ok()) return std::nullopt;
        out.header = *check.header;
        if (!decode_jpeg(h.h, data, size, flip_vertically, out)) {
            why = image_problem::undecodable;
            return std::nullopt;
        }
        return out;
    }
    why = image_problem::unknown_format;
    return std::nullopt;
}

const char* describe(image_problem problem) {
    switch (problem) {
    case image_problem::none: return "fine";
    case image_problem::unknown_format: return "is neither PNG nor JPEG";
    case image_problem::bad_header: return "has no readable header";
    case image_problem::chunk_overrun: return "has a chunk that runs past the end of the file";
    case image_problem::too_large: return "is larger than allowed";
    case image_problem::undecodable: return "could not be decoded";
    }
    return "could not be decoded";
}

}  // namespace orv
