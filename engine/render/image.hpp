#pragma once
// Decoding the pictures the programs read: PNG through libspng, JPEG through libjpeg-turbo's
// libjpeg interface (every sampling layout, and CMYK turned into RGB).
// Every picture passes one check before anything is decoded, so a few bytes cannot make the
// decoder allocate more than their header names, within the caller's limits; a PNG's pixels are
// then stored only as its rows arrive, and a JPEG's scans are counted as libjpeg reads each one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv {

struct image_size {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The largest picture a caller takes. The defaults are the decoders' ceiling: 8192 x 8192 pixels,
// 16384 on a side. A texture loaded from a file takes fewer (texture::decode_limits).
struct image_limits {
    std::int32_t max_side = 16384;
    std::int64_t max_pixels = std::int64_t{1} << 26;
    // What one decode may make (image_header::decode_bytes): the largest plain picture's pixels.
    // A progressive JPEG keeps 2 to 8 bytes of coefficients a pixel beside its 4 bytes of
    // pixels, so it gets through at about half the pixels or fewer.
    std::int64_t max_decode_bytes = std::int64_t{4} << 26;
    // Each scan of a JPEG is a pass over every coefficient of its components. Encoders write
    // about ten (libjpeg's progressive script: 10 for colour, 6 for grey).
    std::int32_t max_scans = 100;
    // What a JPEG's scans cost to decode (image_header::scan_work), in steps of about a
    // nanosecond, however few bits they spend. The largest honest file of any coding passes: one
    // arithmetic-coded scan of a four-component picture of 2^26 pixels, restarting after every
    // MCU, is priced up to 9.5 x 10^10 (Huffman-coded, up to 2.1 x 10^9). Nothing in a header
    // tells such a file from a photograph, so this ceiling is the decoder's own cost of the
    // largest picture (bench_images, largest/...: one arithmetic-coded pass over 8192 x 8192 at
    // 4:4:4, flat or with a photograph's detail; docs/reader-budgets.md gives the times).
    std::int64_t max_scan_work = std::int64_t{1} << 37;
    // The part of that work spent decoding again bits of coefficients an earlier scan decoded (a
    // band written again, which no encoder does): what a few bytes can make the decoder repeat.
    // At the dearest step measured (0.86 ns), at most 0.46 s of CPU.
    std::int64_t max_repeated_work = std::int64_t{1} << 29;
    // Both are counted as libjpeg's marker reader meets each scan, before its data is decoded:
    // the decode stops at the first scan past any of them.
    // What the decoder does is also counted as it does it (image_header::decoded_work), block by
    // block from what each block became, with the output pass (inverse transform, upsampling,
    // colour), and held to this many plain passes over the largest picture these limits take
    // (jpeg_plain_pass_work: one flat arithmetic-coded scan over max_pixels at 4:4:4 and its
    // output), the same for every picture and layout: at the defaults, libjpeg's own script over
    // the largest flat picture of any layout the memory takes counts under 0.85 of them, a 2048 x
    // 2048 picture's 39-scan script 0.15 (4:2:0) to 0.26 (4:4:4) ...
    std::int64_t plain_passes = 2;
    // ... and beyond that, to this many steps for each byte the decoder read as a scan's data
    // (fill bytes and what it skips to find a marker not counted; segments it only skips, COM and
    // APPn, buy nothing): the work a file's own bytes back. Arithmetic coding decodes
    // near-certain decisions for next to no bits, and zeros past a scan's data for none, so a
    // small file may ask for any walk of its blocks: these two bound what it gets.
    std::int64_t work_per_byte = 400;
};

// How a JPEG scan is coded, and which pass over its coefficients it makes: each a path of the
// decoder of its own cost.
enum class jpeg_coding : std::uint8_t { huffman, arithmetic };
enum class jpeg_pass : std::uint8_t {
    sequential,  // every coefficient of its blocks at once (a baseline or extended file)
    first,       // a progressive file's first pass over a band
    refinement,  // a progressive file's next bit of a band begun before
};

// What a scan of a kind costs a block at most, in steps of about a nanosecond: `block` for the
// block itself, and `coefficient` for each coefficient of the scan's band. Each is the dearest
// measured over blocks of every shape, empty to every coefficient at its widest (bench_images,
// scan_kind/...): arithmetic coding may spend some thirty decisions on a coefficient for a bit
// of the file, or none at all where every decision is all but certain, so its price cannot be
// read off the file's size.
struct jpeg_scan_price {
    std::int64_t block;
    std::int64_t coefficient;
};

inline constexpr jpeg_scan_price jpeg_scan_prices[2][3] = {
    // huffman: sequential, first, refinement
    {{24, 7}, {24, 13}, {24, 8}},
    // arithmetic: sequential, first, refinement
    {{24, 350}, {24, 350}, {24, 12}},
};

constexpr jpeg_scan_price jpeg_price_of(jpeg_coding coding, jpeg_pass pass) {
    return jpeg_scan_prices[static_cast<int>(coding)][static_cast<int>(pass)];
}

// A restart marker, which a scan may place after every MCU: what reading it and setting the
// decoder up again costs, at the dearest measured.
inline constexpr std::int64_t jpeg_restart_price = 100;

// What decoding a block costs, in steps of about a nanosecond, read from what the block became
// (image_header::decoded_work): `block` for the block, `dc` for its DC when the scan decodes it
// and `dc_bit` for each bit of the DC's difference from the one before (an arithmetic-coded
// first pass decides each), `band` for each position of the scan's band, `position` for each
// position the decoder walked (to the last non-zero coefficient of the band; a refinement decides
// at each), `nonzero` for each value it wrote and `bit` for each bit of its magnitude. Each is
// the dearest measured over blocks of every shape (bench_images, scan_kind/...). Huffman coding
// spends at least a bit of the file on each value, magnitude bit, run of zeros and refinement
// bit, which its bytes back: its blocks are charged their walk of the scan's band whole (`band`
// and `position` for every position of it). What no bit pays for is a progressive block inside
// a run of empty blocks, which a custom script over a flat picture passes some 33 times:
// measured flat (scan_kind/huffman/.../flat), 5 to 22 ns for a first pass and 40 to 70 ns for a
// refinement, which walks its band; `block` and `band` hold that.
struct jpeg_decode_price {
    std::int64_t block;
    std::int64_t dc_block;  // in place of `block` in a scan of the DC alone
    std::int64_t dc;
    std::int64_t dc_bit;
    std::int64_t band;
    std::int64_t position;
    std::int64_t nonzero;
    std::int64_t bit;
};

inline constexpr jpeg_decode_price jpeg_decode_prices[2][3] = {
    // huffman: sequential, first, refinement
    {{50, 50, 40, 0, 0, 3, 0, 0}, {30, 30, 40, 0, 0, 3, 0, 0}, {30, 30, 20, 0, 2, 0, 0, 0}},
    // arithmetic: sequential, first, refinement
    {{75, 75, 20, 30, 0, 6, 40, 24}, {100, 25, 20, 30, 0, 6, 40, 24}, {140, 20, 30, 0, 0, 24, 0, 0}},
};

constexpr jpeg_decode_price jpeg_decode_price_of(jpeg_coding coding, jpeg_pass pass) {
    return jpeg_decode_prices[static_cast<int>(coding)][static_cast<int>(pass)];
}

// The output pass, once every scan is in: `block` for the inverse transform of each block of each
// component, `pixel` for each pixel upsampled, turned into colour and stored. Most of a flat
// picture's decode: priced so that one flat pass over the largest picture counts about what the
// walks a few bytes buy cost in the same time (bench_images, unbacked/...).
struct jpeg_output_price {
    std::int64_t block;
    std::int64_t pixel;
};

inline constexpr jpeg_output_price jpeg_output_prices = {100, 17};

// One plain pass over the largest picture `limits` take: a flat arithmetic-coded scan over
// max_pixels at 4:4:4 (every block empty), with its output. The unit of the decoder's budget.
constexpr std::int64_t jpeg_plain_pass_work(const image_limits& limits) {
    const jpeg_decode_price plain = jpeg_decode_price_of(jpeg_coding::arithmetic, jpeg_pass::sequential);
    const std::int64_t blocks = 3 * ((limits.max_pixels + 63) / 64);
    return blocks * (plain.block + plain.dc + jpeg_output_prices.block) + limits.max_pixels * jpeg_output_prices.pixel;
}

// What a JPEG may cost the decoder under `limits` once it has read `entropy_bytes` of scan data.
constexpr std::int64_t jpeg_work_allowed(const image_limits& limits, std::int64_t entropy_bytes) {
    constexpr std::int64_t most = std::int64_t{1} << 62;
    const auto product = [](std::int64_t a, std::int64_t b) {
        return a != 0 && b > most / a ? most : a * b;
    };
    const std::int64_t passes = product(limits.plain_passes, jpeg_plain_pass_work(limits));
    const std::int64_t backed = product(limits.work_per_byte, entropy_bytes);
    return passes > most - backed ? most : passes + backed;
}

enum class image_format { png, jpeg };

struct image_header {
    image_format format = image_format::png;
    image_size size;
    // Channels as the file stores them (palette: 3, or 4 with transparency; JPEG: 1, or 3 for
    // colour, CMYK included).
    std::int32_t channels = 0;
    // Bytes decoding it makes: four a pixel, and for a progressive JPEG (or one whose first scan
    // leaves out a component) the whole picture's coefficients, 128 bytes a block of 8 x 8
    // samples of each component, which the decoder keeps until the last scan is read.
    std::int64_t decode_bytes = 0;
    // A decoded JPEG's scans as libjpeg read them (the check reads none: both 0), and their work:
    // every scan passes over each block of its components (rounded up to whole MCUs), at its
    // kind's price for the block and for each coefficient of its band (jpeg_scan_prices), and
    // its restart markers', at almost no cost in bits where the file repeats a scan; and the part
    // of that work spent on bits of coefficients an earlier scan decoded.
    std::int64_t scans = 0;
    std::int64_t scan_work = 0;
    std::int64_t repeated_work = 0;  // the part of scan_work that decoded again what was decoded
    // What the decoder did, counted as it decoded each block (jpeg_decode_prices) and as its
    // output pass was set up (jpeg_output_prices), the bytes it read as scan data, and one plain
    // pass over the largest picture the limits take: a decode stops at the first block past the
    // limits' plain passes and their work for each of those bytes.
    std::int64_t decoded_work = 0;
    std::int64_t entropy_bytes = 0;
    std::int64_t plain_pass_work = 0;
};

enum class image_problem {
    none,
    unknown_format,  // neither PNG nor JPEG
    bad_header,      // the header cannot be read or names an empty picture
    chunk_overrun,   // a PNG chunk claims more bytes than follow it
    too_large,       // the header names more than the limits allow
    too_costly,      // decoding it would make more than the limits allow (a progressive JPEG)
    too_many_scans,  // a JPEG with more scans than the limits allow (found while decoding)
    too_slow,        // a JPEG whose scans take more work than the limits allow (found while decoding)
    unbacked_work,   // a JPEG whose decode asks more work than the budget and its scan data allow (found while decoding)
    unsupported,     // a JPEG of a kind the decoder does not take (12-bit, lossless, 2 components)
    undecodable,     // the header was fine, the picture data is not
};

struct image_check {
    std::optional<image_header> header;  // whenever the header could be read
    image_problem problem = image_problem::none;
    bool ok() const { return problem == image_problem::none; }
};

// The one check every picture passes first: a PNG or JPEG header naming a non-empty picture
// within `limits`, for a PNG every chunk's length within the bytes that follow it, and for a
// JPEG the coefficients libjpeg keeps within `limits`. A JPEG's scans are counted by the decode.
image_check check_image(const std::uint8_t* data, std::size_t size, const image_limits& limits = {});

struct decoded_image {
    image_header header;
    // Four 8-bit channels a pixel (16-bit samples keep their high byte), rows top to bottom, or
    // bottom to top when decoded flipped.
    std::vector<std::uint8_t> pixels;
};

// Checks, then decodes; a JPEG's scans are counted as libjpeg reads them, and past `limits` the
// decode stops before the data of the scan that passes them, and before any pixel is made. On
// failure the result is empty and `problem` (when given) says why; for a JPEG, `counted` (when given) holds
// the header and what was counted up to where the decode stopped, decoded or not.
std::optional<decoded_image> decode_image(const std::uint8_t* data, std::size_t size, const image_limits& limits = {},
                                          bool flip_vertically = false, image_problem* problem = nullptr,
                                          image_header* counted = nullptr);

// A short reason for log lines and load errors.
const char* describe(image_problem problem);

}  // namespace orv
