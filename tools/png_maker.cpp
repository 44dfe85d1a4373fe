/*
 * Turns pictures held as single samples into complete PNG files in memory, and makes patterned
 * pictures and text chunks to put in them. patterned_png fills a png_picture; encode_png packs its
 * samples into rows, filters each against the row above, joins the rows of its passes into one
 * zlib stream and frames the result as chunks. The fields have to agree before encoding: `samples`
 * holds width * height * channels values, each within the bit depth. No state is kept between
 * calls.
 */
#include "tools/png_maker.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <zlib.h>

#include "tools/zlib_stored.hpp"

namespace quillmere::tools {

namespace {

// Most significant byte first, as PNG wants its integers: 258 becomes 00 00 01 02.
void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The CRC that PNG puts after a chunk, worked bit by bit with the reflected polynomial. `0u - (crc
// & 1u)` is all ones when the low bit is set and zero otherwise, so the polynomial is applied
// without a branch. Both the starting value and the final inversion are part of the standard
// result.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// compressBound gives room for the worst case; compress2 then lowers `size` to the bytes really
// used, and the string is cut to that length.
std::string zlib_deflated(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("png_maker: could not deflate");
    }
    out.resize(size);
    return out;
}

// Picks whichever of left, above and upper left lies nearest to a + b - c. With a = 10, b = 20, c
// = 15 the estimate is 15, so c wins. Ties go to a, then b; a decoder breaks them in that order,
// so changing it would corrupt pictures.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// One packed row, filtered with `filter` against the row above it in the same pass.
std::string filtered(const std::string& row, const std::string& above, int filter, std::size_t bpp) {
    std::string out(1, static_cast<char>(filter));
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int x = static_cast<std::uint8_t>(row[i]);
        // The neighbour is `bpp` bytes back, the same byte of the previous pixel, and counts as 0
        // at the left edge. `above` is empty for the first row of a pass, which likewise reads as
        // zeros.
        const int a = i >= bpp ? static_cast<std::uint8_t>(row[i - bpp]) : 0;
        const int b = above.empty() ? 0 : static_cast<std::uint8_t>(above[i]);
        const int c = i >= bpp && !above.empty() ? static_cast<std::uint8_t>(above[i - bpp]) : 0;
        int predicted = 0;
        switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = paeth(a, b, c); break;
        default: break;
        }
        // Differences wrap modulo 256: 5 predicted as 10 is stored as 251, and the decoder's 251 +
        // 10 wraps back to 5.
        out += static_cast<char>((x - predicted) & 0xFF);
    }
    return out;
}

}  // namespace

int png_channels(std::uint8_t colour_type) {
    switch (colour_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

std::string png_signature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

// The length counts `data` alone, while the CRC covers type and data together, hence the joined
// body. `type` has to be four characters long.
void put_png_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body.append(data);
    out += body;
    put_be32(out, crc32(body));
}

png_picture patterned_png(std::uint8_t colour_type, std::uint8_t bit_depth, std::uint32_t width, std::uint32_t height,
                          bool interlaced, bool transparent, int palette_size) {
    png_picture p;
    p.width = width;
    p.height = height;
    p.colour_type = colour_type;
    p.bit_depth = bit_depth;
    p.interlaced = interlaced;
    const int channels = png_channels(colour_type);
    // The largest sample: 15 at depth 4, 65535 at depth 16. For a palette it is the last index, so
    // `palette_size` must be at least 1 and no more than the depth can index.
    const std::uint32_t top = colour_type == 3 ? static_cast<std::uint32_t>(palette_size - 1)
                                               : (std::uint32_t{1} << bit_depth) - 1;
    p.samples.resize(std::size_t{width} * height * static_cast<std::size_t>(channels));
    // A walk through the values that differs per channel and per row, so flips and channel
    // orders show.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < p.samples.size(); ++i) {
        state = state * 1103515245u + 12345u;
        // The first three samples are fixed at 0, `top`, `top`, so both extremes occur even in a
        // tiny picture. The others drop the low eight bits of the state, which repeat soonest in
        // such a generator.
        p.samples[i] = static_cast<std::uint16_t>(i < 3 ? (i == 0 ? 0 : top) : (state >> 8) % (top + 1));
    }
    if (colour_type == 3) {
        for (int k = 0; k < palette_size; ++k) {
            p.palette += static_cast<char>(k * 37 + 11);
            p.palette += static_cast<char>(k * 91 + 3);
            p.palette += static_cast<char>(255 - k * 13);
            // Alpha climbs evenly from 0 to 255: with 16 colours the steps are 0, 17, 34 and so
            // on. The max keeps a palette of one colour from dividing by zero.
            if (transparent) p.transparency += static_cast<char>(k * 255 / std::max(1, palette_size - 1));
        }
    } else if (transparent && (colour_type == 0 || colour_type == 2)) {
        // The first pixel's colour becomes transparent wherever it occurs.
        for (int c = 0; c < channels; ++c) {
            // tRNS takes two bytes a channel whatever the bit depth. An 8-bit RGB picture starts
            // with 0, 255, 255 and so gives 00 00 00 FF 00 FF.
            p.transparency += static_cast<char>(p.samples[static_cast<std::size_t>(c)] >> 8);
            p.transparency += static_cast<char>(p.samples[static_cast<std::size_t>(c)] & 0xFF);
        }
    }
    return p;
}

std::string encode_png(const png_picture& p) {
    const int channels = png_channels(p.colour_type);
    const std::size_t bits_per_pixel = static_cast<std::size_t>(channels) * p.bit_depth;
    // The filters' distance in whole bytes, never below 1: 16-bit RGB gives 6, 1-bit grey gives 1.
    const std::size_t bpp = std::max<std::size_t>(1, bits_per_pixel / 8);
    struct pass {
        std::uint32_t x0, y0, dx, dy;
    };
    const std::vector<pass> passes = p.interlaced
                                         ? std::vector<pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                         : std::vector<pass>{{0, 0, 1, 1}};
    std::string raw;
    // Carried on across rows and passes, so five rows that hold pixels are enough to use each
    // filter once.
    int filter = 0;
    for (const pass& s : passes) {
        // Each pass is filtered as a picture of its own, so its first row must not see the last
        // row of the pass before.
        std::string above;
        for (std::uint32_t y = s.y0; y < p.height; y += s.dy) {
            std::string row;
            std::uint32_t bits = 0;
            int count = 0;
            for (std::uint32_t x = s.x0; x < p.width; x += s.dx) {
                for (int c = 0; c < channels; ++c) {
                    const std::uint16_t v =
                        p.samples[(std::size_t{y} * p.width + x) * static_cast<std::size_t>(channels) +
                                  static_cast<std::size_t>(c)];
                    if (p.bit_depth == 16) {
                        row += static_cast<char>(v >> 8);
                        row += static_cast<char>(v & 0xFF);
                    } else if (p.bit_depth == 8) {
                        row += static_cast<char>(v);
                    } else {
                        // Earlier pixels end up in the higher bits. Depths 1, 2 and 4 divide 8, so
                        // `count` meets 8 exactly. At depth 2 a row of 1, 2, 3 leaves six bits,
                        // 011011, which are shifted up after the loop to make 6C. A sample wider
                        // than the depth would spill into its neighbour.
                        bits = bits << p.bit_depth | v;
                        count += p.bit_depth;
                        if (count == 8) {
                            row += static_cast<char>(bits);
                            bits = 0;
                            count = 0;
                        }
                    }
                }
            }
            if (count > 0) row += static_cast<char>(bits << (8 - count));
            if (row.empty()) continue;  // a pass with no pixels in this row
            raw += filtered(row, above, filter, bpp);
            filter = (filter + 1) % 5;
            above = row;
        }
    }
    std::string header;
    put_be32(header, p.width);
    put_be32(header, p.height);
    header += static_cast<char>(p.bit_depth);
    header += static_cast<char>(p.colour_type);
    // Compression and filter method, both 0; the explicit length keeps the zero bytes, which would
    // otherwise end the literal.
    header += std::string("\0\0", 2);
    header += static_cast<char>(p.interlaced ? 1 : 0);
    std::string out = png_signature();
    put_png_chunk(out, "IHDR", header);
    if (!p.palette.empty()) put_png_chunk(out, "PLTE", p.palette);
    if (!p.transparency.empty()) put_png_chunk(out, "tRNS", p.transparency);
    for (const png_chunk& c : p.before_data) put_png_chunk(out, c.type, c.data);
    put_png_chunk(out, "IDAT", p.deflated ? zlib_deflated(raw) : zlib_stored(raw));
    for (const png_chunk& c : p.after_data) put_png_chunk(out, c.type, c.data);
    put_png_chunk(out, "IEND", "");
    return out;
}

png_chunk png_text_chunk(std::string_view type, std::string_view keyword, std::string_view content) {
    png_chunk c{std::string(type), std::string(keyword)};
    c.data += '\0';
    if (type == "tEXt") {
        c.data.append(content);
        return c;
    }
    // iTXt: compressed, then an empty language tag and translated keyword; zTXt and iCCP: none.
    c.data += type == "iTXt" ? std::string("\1\0\0\0", 4) : std::string(1, '\0');
    c.data += zlib_deflated(std::string(content));
    return c;
}

png_chunk png_zeros_text_chunk(std::size_t bytes) {
    // Nine bytes: the seven-letter keyword, the zero that ends it and compression method 0.
    png_chunk c{"zTXt", std::string("Comment\0\0", 9)};
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("png_maker: could not deflate");
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string out(std::size_t{64} << 10, '\0');
    for (std::size_t done = 0;;) {
        // One megabyte of zeros is fed again and again, so memory does not grow with the text: 2.5
        // MiB go in as 1, 1 and 0.5. For `bytes` 0 the first piece is empty and finishes the
        // stream at once.
        const std::size_t piece = std::min(zeros.size(), bytes - done);
        done += piece;
        const int flush = done == bytes ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(piece);
        int status = Z_OK;
        // A full output buffer may mean more is waiting, so deflate is called again before
        // `next_in` is reset; the last piece goes on until the stream reports its end.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            status = deflate(&z, flush);
            c.data.append(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&z);
    return c;
}

}  // namespace quillmere::tools
