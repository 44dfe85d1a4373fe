#pragma once
// Fuzz entry point for the UI's pictures (cursors, the window icon, loading screens and other
// screen pictures): the engine's image check and decode, with the limits the game gives each use,
// and what each decode costs held to what its header was charged. Seeds come from the PNG and
// JPEG makers in tools/.
#include <atomic>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/image.hpp"
#include "engine/render/texture.hpp"
#include "game/ui/images.hpp"
#include "game/ui/mouse_cursors.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/jpeg_maker.hpp"
#include "tools/png_maker.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define QM_HEAP_METER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_HEAP_METER 1
#endif
#endif

#if defined(QM_HEAP_METER)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace qm_fuzz {

// The heap's peak while a meter lives, counted by the sanitizer's allocation hooks: every
// allocation of the process, the decoders' own included. Without the sanitizer it measures
// nothing and says so.
class heap_meter {
public:
    static bool available() {
#if defined(QM_HEAP_METER)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
        return installed;
#else
        return false;
#endif
    }
    // Where the sanitizer runs, its hooks must be in place before the first input.
    static bool ready() {
#if defined(QM_HEAP_METER)
        return available();
#else
        return true;
#endif
    }
    heap_meter() {
        base_ = live().load();
        peak().store(base_);
    }
    std::size_t peak_growth() const { return peak().load() - base_; }

private:
    static std::atomic<std::size_t>& live() {
        static std::atomic<std::size_t> bytes{0};
        return bytes;
    }
    static std::atomic<std::size_t>& peak() {
        static std::atomic<std::size_t> bytes{0};
        return bytes;
    }
#if defined(QM_HEAP_METER)
    static void on_malloc(const volatile void*, std::size_t size) {
        const std::size_t now = live().fetch_add(size) + size;
        std::size_t seen = peak().load();
        while (now > seen && !peak().compare_exchange_weak(seen, now)) {
        }
    }
    static void on_free(const volatile void* p) { live().fetch_sub(__sanitizer_get_allocated_size(p)); }
#endif
    std::size_t base_ = 0;
};

struct ui_picture_use {
    const char* name;
    orv::image_limits limits;
};

// The limits the game decodes each kind of picture with.
inline const ui_picture_use ui_picture_uses[] = {
    {"cursor", quillmere::cursor_picture_limits},
    {"window icon", quillmere::ui::window_icon_limits},
    {"screen picture", orv::texture::decode_limits},
};

// What a decoder needs beside what its header is charged (image_header::decode_bytes): libspng's
// context, inflate state, read buffer, rows, palette and transparency (nothing of the chunks it
// skips); libjpeg's tables and row buffers.
inline std::size_t decoder_state(std::size_t file_bytes) { return 2 * file_bytes + (std::size_t{8} << 20); }

// The first byte picks the use, the rest is the picture.
inline const char* ui_picture_one(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return nullptr;
    const ui_picture_use& use = ui_picture_uses[data[0] % std::size(ui_picture_uses)];
    const std::uint8_t* file = data + 1;
    const std::size_t length = size - 1;
    const orv::image_check check = orv::check_image(file, length, use.limits);
    const bool metered = heap_meter::available();
    std::size_t cost = 0;
    std::optional<orv::decoded_image> picture;
    {
        heap_meter meter;
        picture = orv::decode_image(file, length, use.limits);
        cost = meter.peak_growth();
    }
    // A refused picture is charged nothing: the decoder must not set up for it.
    const std::size_t charged = check.ok() ? static_cast<std::size_t>(check.header->decode_bytes) : 0;
    if (metered && cost > charged + decoder_state(length)) return "decoding cost more than its header was charged";
    if (!picture) return nullptr;
    if (!check.ok()) return "a picture the check refused was decoded";
    const orv::image_header& h = picture->header;
    if (h.format != check.header->format || h.size.width != check.header->size.width ||
        h.size.height != check.header->size.height || h.channels != check.header->channels) {
        return "the decoded picture is not what its header said";
    }
    if (h.size.width > use.limits.max_side || h.size.height > use.limits.max_side ||
        std::int64_t{h.size.width} * h.size.height > use.limits.max_pixels ||
        h.decode_bytes > use.limits.max_decode_bytes) {
        return "a picture past its use's limits was decoded";
    }
    if (picture->pixels.size() != 4 * static_cast<std::size_t>(h.size.width) * static_cast<std::size_t>(h.size.height)) {
        return "the pixels are not four bytes for each pixel of the header";
    }
    return nullptr;
}

inline std::vector<std::string> ui_picture_seeds() {
    using namespace quillmere::tools;
    std::vector<std::string> seeds;
    const auto with = [&](char use, const std::string& file) { seeds.push_back(use + file); };
    with('\0', encode_png(patterned_png(6, 8, 24, 24)));
    with('\0', encode_png(patterned_png(3, 4, 24, 24, false, true)));
    with('\1', encode_png(patterned_png(4, 16, 16, 16, true)));
    with('\1', encode_png(patterned_png(2, 8, 8, 8, false, true)));
    with('\2', encode_png(patterned_png(0, 1, 40, 30, true)));
    with('\2', make_png(16, 9, {10, 20, 30, 255}));
    // The chunks a real picture carries besides its pixels, which the decoder skips: a compressed
    // comment and a colour profile before the image data, a text after it.
    png_picture carrying = patterned_png(6, 8, 24, 24);
    carrying.before_data = {png_text_chunk("zTXt", "Comment", std::string(9000, 'q')),
                            png_text_chunk("iCCP", "ICC profile", std::string(3000, 'p'))};
    carrying.after_data = {png_text_chunk("tEXt", "Title", "a title")};
    with('\2', encode_png(carrying));
    with('\2', make_jpg(16, 9, {200, 100, 50}));
    std::vector<std::uint8_t> rgb(std::size_t{40} * 30 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    with('\1', encode_jpeg(rgb.data(), 40, 30, jpeg_sampling::half, true));
    with('\2', encode_jpeg(rgb.data(), 40, 30, jpeg_sampling::grey, true));
    // A layout TurboJPEG could not name, arithmetic-coded; CMYK as image editors save it; a
    // refinement scan repeated to 100 scans.
    jpeg_encoding uncommon;
    uncommon.across[0] = 3;
    uncommon.arithmetic = true;
    with('\1', encode_jpeg(rgb.data(), 40, 30, uncommon));
    jpeg_encoding cmyk;
    cmyk.colours = jpeg_colours::adobe_ycck;
    cmyk.progressive = true;
    with('\2', encode_jpeg(std::vector<std::uint8_t>(std::size_t{40} * 30 * 4, 60).data(), 40, 30, cmyk));
    with('\2', make_repeated_refinement_jpeg(512, 256, 100));
    // Hostile ones: a header past a cursor's limit, a black picture past the screen ceiling, a
    // 1 x 1 picture whose IDAT claims 1.8 GB, a 12304 x 4105 one with no image data, progressive
    // JPEGs of 8192 x 8192 (one scan, and 500), and hollow JPEGs at the screen budget: plain
    // 8192 x 4096, progressive 4:2:0 8192 x 4096, plain with a scan for each component.
    with('\0', encode_png(patterned_png(6, 8, 300, 1)));
    with('\2', make_hollow_png(8192, 8193));
    std::string claims = encode_png(patterned_png(6, 8, 1, 1));
    for (int i = 0; i < 4; ++i) claims[33 + static_cast<std::size_t>(i)] = static_cast<char>(0x70000000u >> (24 - 8 * i));
    with('\2', claims);
    with('\2', make_hollow_png(12304, 4105));
    hollow_jpeg j;
    j.width = j.height = 8192;
    with('\2', make_hollow_jpeg(j));
    j.scans = 500;
    with('\2', make_hollow_jpeg(j));
    j.scans = 1;
    j.progressive = false;
    j.height = 4096;
    with('\2', make_hollow_jpeg(j));
    j.luma_across = j.luma_down = 2;
    j.progressive = true;
    with('\2', make_hollow_jpeg(j));
    j.width = j.height = 4096;
    j.luma_across = j.luma_down = 1;
    j.progressive = false;
    j.scans = 3;
    with('\2', make_hollow_jpeg(j));
    return seeds;
}

inline const target ui_pictures_target{"ui_pictures", ui_picture_one, ui_picture_seeds, &heap_meter::ready};

}  // namespace qm_fuzz
