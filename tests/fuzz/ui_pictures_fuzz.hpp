#pragma once
// Fuzz entry point for the UI's pictures (cursors, the window icon, loading screens and other
// screen pictures): the engine's image check and decode, with each use's limits. Seeds come from
// the PNG maker in tools/.
#include <atomic>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/image.hpp"
#include "game/ui/images.hpp"
#include "game/ui/mouse_cursors.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tools/gltf_maker.hpp"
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

inline const ui_picture_use ui_picture_uses[] = {
    {"cursor", quillmere::cursor_picture_limits},
    {"window icon", quillmere::ui::window_icon_limits},
    {"screen picture", orv::image_limits{}},
};

// What a picture of this header may cost at most: its pixels four bytes each, the decoder's
// rows and tables, copies of the file's own chunks, and for JPEG the coefficients of a
// progressive file (two bytes a sample, up to four components, padded to whole blocks).
inline std::size_t header_allows(const orv::image_header& h, std::size_t file_bytes) {
    const std::size_t w = static_cast<std::size_t>(h.size.width);
    const std::size_t ht = static_cast<std::size_t>(h.size.height);
    const std::size_t pixels = 4 * w * ht;
    if (h.format == orv::image_format::png) return pixels + 64 * w + 2 * file_bytes + (std::size_t{8} << 20);
    return pixels + 8 * (w + 64) * (ht + 64) + 2 * file_bytes + (std::size_t{16} << 20);
}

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
    if (!picture) return nullptr;
    if (!check.ok()) return "a picture the check refused was decoded";
    const orv::image_header& h = picture->header;
    if (h.format != check.header->format || h.size.width != check.header->size.width ||
        h.size.height != check.header->size.height || h.channels != check.header->channels) {
        return "the decoded picture is not what its header said";
    }
    if (h.size.width > use.limits.max_side || h.size.height > use.limits.max_side ||
        std::int64_t{h.size.width} * h.size.height > use.limits.max_pixels) {
        return "a picture past its use's limits was decoded";
    }
    if (picture->pixels.size() != 4 * static_cast<std::size_t>(h.size.width) * static_cast<std::size_t>(h.size.height)) {
        return "the pixels are not four bytes for each pixel of the header";
    }
    if (metered && cost > header_allows(h, length)) return "decoding cost more than the header allows";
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
    with('\2', make_jpg(16, 9, {200, 100, 50}));
    // Hostile ones: a header past a cursor's limit, a black picture past the screen ceiling, and
    // a 1 x 1 picture whose IDAT claims 1.8 GB.
    with('\0', encode_png(patterned_png(6, 8, 300, 1)));
    with('\2', make_hollow_png(8192, 8193));
    std::string claims = encode_png(patterned_png(6, 8, 1, 1));
    for (int i = 0; i < 4; ++i) claims[33 + static_cast<std::size_t>(i)] = static_cast<char>(0x70000000u >> (24 - 8 * i));
    with('\2', claims);
    return seeds;
}

inline const target ui_pictures_target{"ui_pictures", ui_picture_one, ui_picture_seeds, &heap_meter::ready};

}  // namespace qm_fuzz
