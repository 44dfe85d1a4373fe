#pragma once
// PNG pictures written sample by sample, for tests and seeds: every colour type and bit depth,
// palettes with transparency, interlacing, and rows under each of the five filters. The data is
// stored uncompressed (deflate's stored blocks), so the file is exactly what the fields say,
// unless it is asked to be deflated.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::tools {

struct png_picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t colour_type = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    std::uint8_t bit_depth = 8;    // 1, 2, 4, 8 or 16, as the colour type allows
    bool interlaced = false;       // Adam7
    // Row after row, pixel after pixel, channel after channel; palette pictures hold indices.
    std::vector<std::uint16_t> samples;
    std::string palette;       // PLTE bytes (three a colour)
    std::string transparency;  // tRNS bytes; empty: no tRNS chunk
    bool deflated = false;     // image data compressed at zlib's best
};

// Channels a pixel of the colour type has in the file (a palette index counts as one).
int png_channels(std::uint8_t colour_type);

// A picture of the colour type and depth filled with a pattern that reaches every sample value
// the depth has; palettes get `palette_size` colours, with a tRNS entry for each when
// `transparent` (for grey and RGB, one transparent colour that occurs in the picture).
png_picture patterned_png(std::uint8_t colour_type, std::uint8_t bit_depth, std::uint32_t width, std::uint32_t height,
                          bool interlaced = false, bool transparent = false, int palette_size = 16);

std::string encode_png(const png_picture& picture);

// The pieces, for pictures made by hand: the signature and one chunk (length, type, data, CRC).
std::string png_signature();
void put_png_chunk(std::string& out, std::string_view type, std::string_view data);

}  // namespace quillmere::tools
