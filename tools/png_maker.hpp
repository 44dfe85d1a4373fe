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

// A chunk written as it stands (length and CRC added).
struct png_chunk {
    std::string type;
    std::string data;
};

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
    // Chunks the picture carries besides its pixels (text, colour profiles...), before the image
    // data (after the palette and transparency) and after it.
    std::vector<png_chunk> before_data;
    std::vector<png_chunk> after_data;
};

// Channels a pixel of the colour type has in the file (a palette index counts as one).
int png_channels(std::uint8_t colour_type);

// A picture of the colour type and depth filled with a pattern that reaches every sample value
// the depth has; palettes get `palette_size` colours, with a tRNS entry for each when
// `transparent` (for grey and RGB, one transparent colour that occurs in the picture).
png_picture patterned_png(std::uint8_t colour_type, std::uint8_t bit_depth, std::uint32_t width, std::uint32_t height,
                          bool interlaced = false, bool transparent = false, int palette_size = 16);

std::string encode_png(const png_picture& picture);

// The text and colour-profile chunks real pictures carry: "tEXt" with `content` as it stands;
// "zTXt", "iTXt" (its compressed form) and "iCCP" with `content` deflated at zlib's best.
png_chunk png_text_chunk(std::string_view type, std::string_view keyword, std::string_view content);
// A zTXt whose text is `bytes` zeros, deflated piece by piece: a few kilobytes that inflate to as
// much as a hostile file likes (about a thousand times their size).
png_chunk png_zeros_text_chunk(std::size_t bytes);

// The pieces, for pictures made by hand: the signature and one chunk (length, type, data, CRC).
std::string png_signature();
void put_png_chunk(std::string& out, std::string_view type, std::string_view data);

}  // namespace quillmere::tools
