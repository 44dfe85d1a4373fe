#pragma once
// Big-endian reads of a font file that never leave its bytes, and its table directory: shared by
// the character-map reader and the font check.
#include <cstdint>
#include <string_view>

namespace quillmere::ui {

// A read past the end gives 0 and makes the reader fail for good, so a truncated table ends the
// reading at one place.
class font_bytes {
public:
    explicit font_bytes(std::string_view bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::uint64_t size() const { return bytes_.size(); }
    bool has(std::uint64_t at, std::uint64_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }

    std::uint32_t u8(std::uint64_t at) { return read(at, 1); }
    std::uint32_t u16(std::uint64_t at) { return read(at, 2); }
    std::uint32_t u32(std::uint64_t at) { return read(at, 4); }
    std::int32_t s8(std::uint64_t at) { return static_cast<std::int8_t>(read(at, 1)); }
    std::int32_t s16(std::uint64_t at) { return static_cast<std::int16_t>(read(at, 2)); }
    // A read that may miss without failing the whole font (one glyph index of a segment).
    std::uint32_t u16_or_0(std::uint64_t at) const { return has(at, 2) ? value(at, 2) : 0; }

private:
    std::uint32_t value(std::uint64_t at, int count) const {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) v = (v << 8) | static_cast<unsigned char>(bytes_[at + static_cast<std::uint64_t>(i)]);
        return v;
    }
    std::uint32_t read(std::uint64_t at, int count) {
        if (!ok_ || !has(at, static_cast<std::uint64_t>(count))) {
            ok_ = false;
            return 0;
        }
        return value(at, count);
    }

    std::string_view bytes_;
    bool ok_ = true;
};

constexpr std::uint32_t font_tag(const char (&t)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3]));
}

struct font_table {
    std::uint64_t offset = 0;  // 0: the font has no such table
    std::uint64_t length = 0;
};

// The first table of the font at `font` with that tag, as the font rasteriser finds it.
inline font_table find_font_table(font_bytes& in, std::uint64_t font, std::uint32_t wanted) {
    const std::uint32_t tables = in.u16(font + 4);
    for (std::uint32_t i = 0; i < tables && in.ok(); ++i) {
        const std::uint64_t record = font + 12 + 16 * static_cast<std::uint64_t>(i);
        if (in.u32(record) == wanted) return {in.u32(record + 8), in.u32(record + 12)};
    }
    return {};
}

}  // namespace quillmere::ui
