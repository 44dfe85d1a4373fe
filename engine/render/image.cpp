#include "engine/render/image.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <jpeglib.h>
// Its warnings by name: the bytes skipped before a marker.
#include <jerror.h>
// The entropy decoder's interface, through which each block is counted as it is decoded: part of
// libjpeg's own headers (libjpeg62-turbo-dev).
#include <jpegint.h>
#include <spng.h>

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

// Sides below 2^31 (a PNG's ceiling) give under 2^62 pixels: four bytes each may pass 2^63.
std::int64_t pixel_bytes(image_size s) {
    const std::int64_t pixels = std::int64_t{s.width} * s.height;
    return pixels > std::numeric_limits<std::int64_t>::max() / 4 ? std::numeric_limits<std::int64_t>::max()
                                                                  : 4 * pixels;
}

// The limits' verdict on a header whose decode_bytes is set.
image_problem judge(const image_header& header, const image_limits& limits) {
    if (!within(header.size, limits)) return image_problem::too_large;
    if (header.decode_bytes > limits.max_decode_bytes) return image_problem::too_costly;
    return image_problem::none;
}

// The chunk at `at`: its data's length and its type. False when its 12 bytes of length, type and
// checksum or its data run past the end of the file. The check and the decoder's stream read the
// chunks through this one test, so that no chunk the check would refuse reaches the decoder.
bool png_chunk_at(const std::uint8_t* data, std::size_t size, std::size_t at, std::uint32_t& length,
                  const std::uint8_t*& type) {
    if (at > size || size - at < 12) return false;
    length = be32(data + at);
    type = data + at + 4;
    return length <= 0x7fffffffu && length <= size - at - 12;
}

// What the image data of a PNG is and may become.
struct png_stream {
    std::size_t compressed = 0;  // bytes of all IDAT chunks
    std::size_t row_bytes = 0;   // one filtered row of the whole picture as stored, filter byte included
};

// Walks the chunks from the signature to IEND (or to the end of the bytes): each must fit in
// what follows it, the first must be a whole IHDR. Nothing is allocated.
image_check check_png(const std::uint8_t* data, std::size_t size, const image_limits& limits,
                      png_stream* stream = nullptr) {
    image_check out;
    std::size_t at = sizeof(png_signature);
    if (size - at < 8 + 13 + 4 || be32(data + at) != 13 || std::memcmp(data + at + 4, "IHDR", 4) != 0) {
        out.problem = image_problem::bad_header;
        return out;
    }
    const std::uint8_t* ihdr = data + at + 8;
    const std::uint32_t width = be32(ihdr);
    const std::uint32_t height = be32(ihdr + 4);
    const std::uint8_t bit_depth = ihdr[8];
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
    header.decode_bytes = pixel_bytes(header.size);
    // A palette index is one sample.
    const std::size_t samples = colour_type == 3 ? 1 : static_cast<std::size_t>(channels_of_type[colour_type]);
    std::size_t compressed = 0;
    bool before_data = true;
    while (at < size) {
        std::uint32_t length = 0;
        const std::uint8_t* type = nullptr;
        if (!png_chunk_at(data, size, at, length, type)) {
            // An IEND cut inside its checksum ends the file as a missing one does: nothing follows
            // it, and the decoder is never handed it.
            const bool cut_end = size - at >= 8 && be32(data + at) == 0 && std::memcmp(data + at + 4, "IEND", 4) == 0;
            if (!cut_end) out.problem = image_problem::chunk_overrun;
            break;
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            before_data = false;
            compressed += length;
        }
        // Transparency gives the picture an alpha channel of its own (a palette's 4, grey's 2).
        if (before_data && std::memcmp(type, "tRNS", 4) == 0 && (colour_type == 0 || colour_type == 2 || colour_type == 3)) {
            header.channels = colour_type == 0 ? 2 : 4;
        }
        at += 12 + std::size_t{length};
        if (std::memcmp(type, "IEND", 4) == 0) break;
    }
    out.header = header;
    if (out.ok()) out.problem = judge(header, limits);
    if (stream) *stream = {compressed, 1 + (std::size_t{width} * samples * bit_depth + 7) / 8};
    return out;
}

// A JPEG's frame, found without libjpeg to name what libjpeg cannot show. What decoding costs is
// counted from libjpeg's own reading of the file, never from this walk.
struct jpeg_frame {
    std::uint8_t marker = 0;  // 0: no frame
    int precision = 0;
    image_size size;
    int components = 0;
};

bool is_frame_marker(std::uint8_t m) { return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc; }

// libjpeg decodes 8-bit baseline, extended and progressive frames, Huffman or arithmetic coded,
// and turns grey, YCbCr, RGB, CMYK and YCCK into RGB; not lossless or hierarchical frames,
// 12-bit samples, or two components (or five and more), which have no colour model.
bool decodable(const jpeg_frame& f) {
    const bool coding = f.marker == 0xc0 || f.marker == 0xc1 || f.marker == 0xc2 || f.marker == 0xc9 || f.marker == 0xca;
    return coding && f.precision == 8 && (f.components == 1 || f.components == 3 || f.components == 4);
}

// From SOI to the first frame header, as libjpeg reads: bytes between segments skipped to the
// next FF, fill bytes passed over, a COM or APPn segment whose length is shorter than its own
// field (0 or 1) read as empty. It gives up at the first scan, at EOI or at a length it cannot
// follow.
jpeg_frame find_jpeg_frame(const std::uint8_t* data, std::size_t size) {
    jpeg_frame out;
    std::size_t at = 2;
    while (at < size) {
        if (data[at] != 0xff) {
            ++at;
            continue;
        }
        while (at < size && data[at] == 0xff) ++at;
        if (at == size) break;
        const std::uint8_t marker = data[at++];
        if (marker == 0xd9 || marker == 0xda) break;
        // Markers without a length: a stuffed zero, TEM, restarts and SOI.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;
        if (size - at < 2) break;
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        if (length < 2 && (marker == 0xfe || (marker >= 0xe0 && marker <= 0xef))) {
            at += 2;
            continue;
        }
        if (length < 2 || length > size - at) break;
        const std::uint8_t* body = data + at + 2;
        const std::size_t body_size = length - 2;
        at += length;
        if (!is_frame_marker(marker)) continue;
        if (body_size >= 6) {
            out.marker = marker;
            out.precision = body[0];
            out.size = {body[3] << 8 | body[4], body[1] << 8 | body[2]};
            out.components = body[5];
        }
        break;
    }
    return out;
}

// Blocks of a component libjpeg keeps and visits, rounded up to whole MCUs.
std::int64_t component_blocks(const jpeg_component_info& c) {
    const auto whole = [](std::int64_t blocks, int factor) { return (blocks + factor - 1) / factor * factor; };
    return whole(c.width_in_blocks, c.h_samp_factor) * whole(c.height_in_blocks, c.v_samp_factor);
}

// The coefficients libjpeg keeps for the whole picture when no one scan finishes a block
// (progressive files, and files whose first scan leaves out a component): 64 of 2 bytes a block.
std::int64_t coefficient_bytes(const jpeg_decompress_struct& info, bool multiple_scans) {
    if (!multiple_scans) return 0;
    std::int64_t total = 0;
    for (int c = 0; c < info.num_components; ++c) total += component_blocks(info.comp_info[c]) * 128;
    return total;
}

// Which bits of each coefficient earlier scans decoded, as libjpeg keeps track of them: for each
// component and coefficient, the lowest bit decoded so far (-1: none yet).
using decoded_bits = std::array<std::array<std::int8_t, DCTSIZE2>, MAX_COMPONENTS>;

constexpr decoded_bits nothing_decoded() {
    decoded_bits bits{};
    for (auto& component : bits) component.fill(-1);
    return bits;
}

// A scan's work, and the part of it spent decoding again what an earlier scan decoded.
struct scan_cost {
    std::int64_t work = 0;
    std::int64_t repeated = 0;
};

// The work of the scan libjpeg's marker reader has just read: each of its components' blocks at
// its kind's price for the block and for each coefficient of its band (every one of them in a
// sequential frame), and a restart's price for each restart interval, counted in blocks (an MCU
// holds one or more). A coefficient's bits are new to a first pass that finds none decoded, to a
// refinement that takes the next bit down, and to a sequential scan of a component not scanned
// before; any other pass over them is repeated, and so is the whole of a scan with nothing new.
// An honest file decodes each bit once, so the work of its scans is bounded by its picture.
scan_cost scan_work(const jpeg_decompress_struct& info, decoded_bits& bits) {
    const int start = info.progressive_mode ? std::clamp(info.Ss, 0, 63) : 0;
    const int end = info.progressive_mode ? std::max(std::clamp(info.Se, 0, 63), start) : 63;
    const jpeg_pass pass = !info.progressive_mode ? jpeg_pass::sequential
                           : info.Ah != 0         ? jpeg_pass::refinement
                                                  : jpeg_pass::first;
    const jpeg_scan_price price = jpeg_price_of(info.arith_code ? jpeg_coding::arithmetic : jpeg_coding::huffman, pass);
    scan_cost cost;
    std::int64_t blocks = 0;
    bool anything_new = false;
    for (int i = 0; i < info.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* component = info.cur_comp_info[i];
        if (!component || component->component_index < 0 || component->component_index >= MAX_COMPONENTS) continue;
        const std::int64_t its_blocks = component_blocks(*component);
        auto& decoded = bits[static_cast<std::size_t>(component->component_index)];
        std::int64_t repeated = 0;
        for (int k = start; k <= end; ++k) {
            const int before = decoded[static_cast<std::size_t>(k)];
            const bool fresh = pass == jpeg_pass::refinement ? before == info.Ah : before < 0;
            if (!fresh) ++repeated;
            decoded[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(pass == jpeg_pass::sequential ? 0 : std::clamp(info.Al, 0, 15));
        }
        anything_new = anything_new || repeated < end - start + 1;
        blocks += its_blocks;
        cost.work += its_blocks * (end - start + 1) * price.coefficient;
        cost.repeated += its_blocks * repeated * price.coefficient;
    }
    // The blocks themselves and the restarts.
    std::int64_t passing = blocks * price.block;
    if (info.restart_interval > 0) passing += (blocks + info.restart_interval - 1) / info.restart_interval * jpeg_restart_price;
    cost.work += passing;
    if (!anything_new) cost.repeated += passing;
    return cost;
}

// Far past any budget; the count stops here rather than overflow.
constexpr std::int64_t work_ceiling = std::int64_t{1} << 56;

// The scan the entropy decoder is set up for, as the block count below reads it.
struct decoded_scan {
    jpeg_decode_price price{};
    int start = 0;  // the band, in zigzag order
    int end = 63;
    int low_bit = 0;       // Al: a first pass writes its values shifted up by it
    bool dc = false;       // the scan decodes each block's DC
    bool refinement = false;
    bool arithmetic = false;
    std::int64_t huffman_block = 0;  // a Huffman-coded block's walk of the band, charged whole
};

decoded_scan scan_being_decoded(const jpeg_decompress_struct& info) {
    decoded_scan s;
    const jpeg_coding coding = info.arith_code ? jpeg_coding::arithmetic : jpeg_coding::huffman;
    if (!info.progressive_mode) {
        s.price = jpeg_decode_price_of(coding, jpeg_pass::sequential);
        s.dc = true;
        s.start = 1;
        s.end = std::clamp(info.Se, 0, 63);
        return s;
    }
    s.refinement = info.Ah != 0;
    s.price = jpeg_decode_price_of(coding, s.refinement ? jpeg_pass::refinement : jpeg_pass::first);
    s.dc = info.Ss == 0;
    s.start = std::max(std::clamp(info.Ss, 0, 63), 1);
    s.end = info.Ss == 0 ? 0 : std::clamp(info.Se, 0, 63);
    s.low_bit = std::clamp(info.Al, 0, 15);
    return s;
}

decoded_scan scan_set_up(const jpeg_decompress_struct& info) {
    decoded_scan s = scan_being_decoded(info);
    s.arithmetic = info.arith_code != 0;
    const std::int64_t band = s.end >= s.start ? s.end - s.start + 1 : 0;
    s.huffman_block = (band > 0 ? s.price.block : s.price.dc_block) + (s.dc ? s.price.dc : 0) +
                      band * (s.price.band + s.price.position);
    return s;
}

// Zigzag position to the coefficient's place in the block, as the decoder walks a band.
constexpr std::array<std::uint8_t, 64> zigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// What decoding `block` cost as `scan` decodes it, read from what it became: the positions the
// decoder walked (to the last non-zero coefficient of the band), and each value it wrote. A block
// whose band is empty, as most are in most scans, is seen at once.
std::int64_t block_work(const JCOEF* block, const decoded_scan& scan) {
    const jpeg_decode_price& p = scan.price;
    if (scan.end < scan.start) return p.dc_block + (scan.dc ? p.dc : 0);
    std::int64_t work = p.block + (scan.dc ? p.dc : 0);
    work += p.band * (scan.end - scan.start + 1);
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < 16; ++w) {
        std::uint64_t word = 0;
        std::memcpy(&word, block + 4 * w, sizeof word);
        any |= w == 0 ? word & ~std::uint64_t{0xffff} : word;  // not the DC
    }
    if (any == 0) return work;
    int walked = 0;
    int nonzero = 0;
    int bits = 0;
    for (int k = scan.start; k <= scan.end; ++k) {
        const JCOEF v = block[zigzag[static_cast<std::size_t>(k)]];
        const auto magnitude = static_cast<unsigned>(v < 0 ? -v : v);
        walked = magnitude != 0 ? k - scan.start + 1 : walked;
        nonzero += magnitude != 0 ? 1 : 0;
        bits += static_cast<int>(std::bit_width(magnitude));
    }
    return work + p.position * walked + p.nonzero * nonzero + p.bit * bits;
}

// libjpeg's state for one picture. A fatal error jumps back to the step that called libjpeg
// (each sets its own target), so no step holds C++ objects across libjpeg calls.
struct jpeg_reader {
    struct failure {
        jpeg_error_mgr mgr;
        std::jmp_buf back;
    };
    jpeg_decompress_struct info{};
    failure error{};
    bool created = false;
    bool multiple_scans = false;
    // The scans libjpeg has read, and their work, counted as it meets each one; why it stopped.
    std::int64_t scans = 0;
    std::int64_t work = 0;
    std::int64_t repeated_work = 0;
    decoded_bits decoded = nothing_decoded();
    image_problem refused = image_problem::none;
    // The work of each block as the decoder decodes it, the bytes it read as scan data, and what
    // the file may spend.
    const std::uint8_t* file = nullptr;
    std::size_t file_size = 0;
    const image_limits* limits = nullptr;
    std::int64_t decoded_work = 0;
    std::int64_t entropy_bytes = 0;
    decoded_scan scan;
    // Each component's last DC as the scan wrote it (an arithmetic-coded one is priced by its
    // difference from it), the MCUs of the scan so far, and the bytes libjpeg skipped to find a
    // marker while decoding an MCU.
    std::array<JCOEF, MAX_COMPONENTS> last_dc{};
    // A first pass's band as it was before the pass, kept while the decoder writes it unshifted:
    // here rather than on the stack of every MCU's step.
    std::array<std::array<JCOEF, 64>, D_MAX_BLOCKS_IN_MCU> kept{};
    std::int64_t mcus = 0;
    bool in_mcu = false;
    std::int64_t skipped = 0;
    void (*start_pass)(j_decompress_ptr) = nullptr;
    boolean (*decode_mcu)(j_decompress_ptr, JBLOCKROW*) = nullptr;

    jpeg_reader() {
        info.err = jpeg_std_error(&error.mgr);
        error.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<failure*>(c->err)->back, 1); };
        // Warnings (a file cut short, a bogus progression) are not printed; the picture stands.
        // Bytes skipped before a marker are data no decision was made from.
        error.mgr.emit_message = [](j_common_ptr c, int level) {
            if (level >= 0 || c->err->msg_code != JWRN_EXTRANEOUS_DATA || !c->client_data) return;
            auto& r = *static_cast<jpeg_reader*>(c->client_data);
            if (r.in_mcu) r.skipped += static_cast<unsigned int>(c->err->msg_parm.i[0]);
        };
        error.mgr.output_message = [](j_common_ptr) {};
    }
    ~jpeg_reader() {
        if (created) jpeg_destroy_decompress(&info);
    }
    jpeg_reader(const jpeg_reader&) = delete;
    jpeg_reader& operator=(const jpeg_reader&) = delete;
};

// Reads up to the first scan's header, as libjpeg does for every file.
bool read_jpeg_header(jpeg_reader& r, const std::uint8_t* data, std::size_t size) {
    if (setjmp(r.error.back)) return false;
    jpeg_create_decompress(&r.info);
    r.created = true;
    jpeg_mem_src(&r.info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&r.info, TRUE) != JPEG_HEADER_OK) return false;
    r.multiple_scans = jpeg_has_multiple_scans(&r.info);
    return true;
}

image_check check_jpeg(jpeg_reader& r, const std::uint8_t* data, std::size_t size, const image_limits& limits) {
    image_check out;
    r.file = data;
    r.file_size = size;
    const jpeg_frame frame = find_jpeg_frame(data, size);
    if (frame.components == 0 || frame.size.width == 0 || frame.size.height == 0) {
        out.problem = image_problem::bad_header;
        return out;
    }
    out.header = image_header{image_format::jpeg, frame.size, frame.components == 1 ? 1 : 3};
    out.header->decode_bytes = pixel_bytes(frame.size);
    if (!decodable(frame)) {
        out.problem = image_problem::unsupported;
        return out;
    }
    if (!within(frame.size, limits)) {
        out.problem = image_problem::too_large;
        return out;
    }
    // libjpeg reads the same frame, or the picture is not the one named above.
    if (!read_jpeg_header(r, data, size) || static_cast<std::int32_t>(r.info.image_width) != frame.size.width ||
        static_cast<std::int32_t>(r.info.image_height) != frame.size.height ||
        r.info.num_components != frame.components) {
        out.header.reset();
        out.problem = image_problem::bad_header;
        return out;
    }
    out.header->decode_bytes += coefficient_bytes(r.info, r.multiple_scans);
    out.problem = judge(*out.header, limits);
    return out;
}

std::int64_t saturated_sum(std::int64_t a, std::int64_t b) {
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

// Where libjpeg's reading of the file stands (its own buffer holds a made-up EOI once the file is
// read to its end).
std::size_t read_position(const jpeg_reader& r) {
    const jpeg_source_mgr* src = r.info.src;
    if (!src || src->next_input_byte < r.file || src->next_input_byte > r.file + r.file_size) return r.file_size;
    return static_cast<std::size_t>(src->next_input_byte - r.file);
}

// The bytes from `from` to `to` that the entropy decoder took as data: not the fill bytes of a run
// of FF, the zero stuffed after an FF, nor a restart marker.
std::int64_t data_bytes(const jpeg_reader& r, std::size_t from, std::size_t to) {
    std::int64_t n = 0;
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t b = r.file[i];
        // An FF is data only with a zero stuffed after it; what follows any FF (that zero, a
        // restart's number, another FF) is not.
        const bool data = b == 0xff ? i + 1 < r.file_size && r.file[i + 1] == 0x00 : i == 0 || r.file[i - 1] != 0xff;
        n += data ? 1 : 0;
    }
    return n;
}

void refuse_if_unbacked(jpeg_reader& r) {
    if (r.decoded_work > jpeg_work_allowed(*r.limits, r.entropy_bytes)) {
        r.refused = image_problem::unbacked_work;
        std::longjmp(r.error.back, 1);
    }
}

// What an arithmetic-coded MCU's blocks cost, read from what they became. A DC is priced by its
// difference from its component's last one, which each restart sets back to 0, as the decoder
// does.
std::int64_t arithmetic_mcu_work(jpeg_reader& r, JBLOCKROW* blocks, int count) {
    const j_decompress_ptr info = &r.info;
    const decoded_scan& scan = r.scan;
    const bool dc_values = scan.dc && !scan.refinement;
    if (dc_values && info->restart_interval > 0 && r.mcus > 0 && r.mcus % info->restart_interval == 0) r.last_dc.fill(0);
    std::int64_t work = 0;
    for (int b = 0; b < count; ++b) {
        const JCOEF* block = blocks[b][0];
        work += block_work(block, scan);
        if (!dc_values) continue;
        const int member = std::clamp(info->MCU_membership[b], 0, MAX_COMPS_IN_SCAN - 1);
        const jpeg_component_info* component = info->cur_comp_info[member];
        if (!component || component->component_index < 0 || component->component_index >= MAX_COMPONENTS) continue;
        JCOEF& last = r.last_dc[static_cast<std::size_t>(component->component_index)];
        // Kept in 16 bits as the decoder keeps it, the difference (under 2^15) comes out whole.
        const auto difference = static_cast<std::int16_t>(static_cast<std::uint16_t>(block[0]) - static_cast<std::uint16_t>(last));
        last = block[0];
        work += scan.price.dc_bit * std::bit_width(static_cast<unsigned>(difference < 0 ? -difference : difference));
    }
    return work;
}

// The entropy decoder's own step for one MCU, counted: each block's work (an arithmetic-coded one
// from what it became, a Huffman-coded one its walk of the band, which its bits back), the bytes
// it read as data, and the decode stopped at the first MCU past what the file may spend. A first
// pass at Al 1 or more writes its values shifted up, cut to 16 bits, so a value past what a
// picture makes may come out 0 or small: the decoder writes them unshifted here (into a band
// emptied first, its old values kept), and they are shifted as it would have once counted.
boolean counted_decode_mcu(j_decompress_ptr info, JBLOCKROW* blocks) {
    auto& r = *static_cast<jpeg_reader*>(info->client_data);
    const int count = std::clamp(info->blocks_in_MCU, 0, D_MAX_BLOCKS_IN_MCU);
    const decoded_scan& scan = r.scan;
    const bool first_pass = scan.arithmetic && !scan.refinement && info->progressive_mode;
    const int shift = first_pass && scan.end >= scan.start ? scan.low_bit : 0;
    const int dc_shift = first_pass && scan.dc ? scan.low_bit : 0;
    const int al = info->Al;
    auto& kept = r.kept;
    if (shift > 0) {
        for (int b = 0; b < count; ++b) {
            JCOEF* block = blocks[b][0];
            for (int k = scan.start; k <= scan.end; ++k) {
                JCOEF& v = block[zigzag[static_cast<std::size_t>(k)]];
                kept[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)] = v;
                v = 0;
            }
        }
    }
    if (shift > 0 || dc_shift > 0) info->Al = 0;
    const std::size_t from = read_position(r);
    r.in_mcu = true;
    r.skipped = 0;
    const boolean done = r.decode_mcu(info, blocks);
    r.in_mcu = false;
    const std::size_t to = read_position(r);
    r.entropy_bytes += std::max<std::int64_t>(0, data_bytes(r, from, std::max(from, to)) - r.skipped);
    std::int64_t work = scan.arithmetic ? arithmetic_mcu_work(r, blocks, count) : count * scan.huffman_block;
    ++r.mcus;
    for (int b = 0; b < count && (shift > 0 || dc_shift > 0); ++b) {
        JCOEF* block = blocks[b][0];
        if (dc_shift > 0) block[0] = static_cast<JCOEF>(static_cast<unsigned>(block[0]) << dc_shift);
        for (int k = scan.start; k <= scan.end && shift > 0; ++k) {
            JCOEF& v = block[zigzag[static_cast<std::size_t>(k)]];
            v = v != 0 ? static_cast<JCOEF>(static_cast<unsigned>(v) << shift)
                       : kept[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)];
        }
    }
    info->Al = al;
    // A restart marker, read and the decoder set up again, every so many MCUs.
    if (info->restart_interval > 0) {
        work += (jpeg_restart_price + info->restart_interval - 1) / info->restart_interval;
    }
    r.decoded_work = saturated_sum(r.decoded_work, work);
    refuse_if_unbacked(r);
    return done;
}

// The scan libjpeg's entropy decoder has just been set up for: its blocks are counted as they are
// decoded.
void count_scan_set_up(jpeg_reader& r) {
    r.scan = scan_set_up(r.info);
    r.mcus = 0;
    r.last_dc.fill(0);
    // Some set their step once, not for every scan: that one is counted already.
    if (r.info.entropy->decode_mcu != &counted_decode_mcu) r.decode_mcu = r.info.entropy->decode_mcu;
    r.info.entropy->decode_mcu = &counted_decode_mcu;
}

// libjpeg sets its entropy decoder up again for every scan, with a step of the scan's kind.
void counted_start_pass(j_decompress_ptr info) {
    auto& r = *static_cast<jpeg_reader*>(info->client_data);
    r.start_pass(info);
    count_scan_set_up(r);
}

// The output pass libjpeg makes once every scan is in: each block of each component turned back
// into samples, each pixel upsampled, turned into colour and stored. Nothing in the file changes
// it, so it is charged as the decode starts: a file that cannot pay for it is refused before its
// scans are decoded.
std::int64_t output_work(const jpeg_decompress_struct& info) {
    std::int64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) blocks += component_blocks(info.comp_info[c]);
    const std::int64_t pixels = std::int64_t{info.output_width} * info.output_height;
    return blocks * jpeg_output_prices.block + pixels * jpeg_output_prices.pixel;
}

// Once jpeg_start_decompress has made the entropy decoder (and set it up for the first scan),
// the output pass is charged and every scan it is set up for is counted.
void count_decoded_blocks(jpeg_reader& r, const image_limits& limits) {
    r.limits = &limits;
    r.info.client_data = &r;
    r.decoded_work = saturated_sum(r.decoded_work, output_work(r.info));
    refuse_if_unbacked(r);
    r.start_pass = r.info.entropy->start_pass;
    r.info.entropy->start_pass = &counted_start_pass;
    count_scan_set_up(r);
}

// Counts the scan whose header libjpeg has just read, before any of its data is decoded; false
// once the limits are spent.
bool count_scan(jpeg_reader& r, const image_limits& limits) {
    ++r.scans;
    const scan_cost cost = scan_work(r.info, r.decoded);
    r.work = std::min(work_ceiling, r.work + cost.work);
    r.repeated_work = std::min(work_ceiling, r.repeated_work + cost.repeated);
    if (r.scans > limits.max_scans) r.refused = image_problem::too_many_scans;
    else if (r.work > limits.max_scan_work || r.repeated_work > limits.max_repeated_work) {
        r.refused = image_problem::too_slow;
    }
    return r.refused == image_problem::none;
}

// Reads the scans. A file of several keeps them all as coefficients before any row is made
// (libjpeg's buffered mode, its input driven here), so each scan is counted as libjpeg's marker
// reader meets it, and reading stops once the limits are spent; a file of one scan, counted with
// its header, is read as its rows are made.
bool read_jpeg_scans(jpeg_reader& r, const image_limits& limits) {
    if (setjmp(r.error.back)) return false;
    if (!count_scan(r, limits)) return false;
    const bool cmyk = r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK;
    r.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    r.info.buffered_image = r.multiple_scans ? TRUE : FALSE;
    jpeg_start_decompress(&r.info);
    count_decoded_blocks(r, limits);
    if (!r.multiple_scans) return true;
    for (;;) {
        switch (jpeg_consume_input(&r.info)) {
        case JPEG_REACHED_EOI: return true;
        // Memory never runs dry (libjpeg ends a short file with an EOI of its own making).
        case JPEG_SUSPENDED: return false;
        case JPEG_REACHED_SOS:
            if (!count_scan(r, limits)) return false;
            break;
        default: break;
        }
    }
}

bool write_jpeg_rows(jpeg_reader& r, std::uint8_t* pixels, bool flip) {
    if (setjmp(r.error.back)) return false;
    // Every scan is in: the last one shows the whole picture.
    if (r.multiple_scans) jpeg_start_output(&r.info, r.info.input_scan_number);
    const std::size_t height = r.info.output_height;
    const std::size_t stride = std::size_t{4} * r.info.output_width;
    constexpr JDIMENSION most_rows = 16;
    JSAMPROW rows[most_rows];
    while (r.info.output_scanline < r.info.output_height) {
        const JDIMENSION first = r.info.output_scanline;
        const JDIMENSION count = std::min(most_rows, r.info.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            const std::size_t y = first + i;
            rows[i] = pixels + (flip ? height - 1 - y : y) * stride;
        }
        jpeg_read_scanlines(&r.info, rows, count);
    }
    if (r.multiple_scans) jpeg_finish_output(&r.info);
    jpeg_finish_decompress(&r.info);
    return true;
}

// libjpeg's Adobe files hold CMYK inverted (255 is no ink), as image editors write it; others as
// inks. Either way the four bytes of a pixel become its RGBA in place.
void cmyk_to_rgba(std::vector<std::uint8_t>& pixels, bool inverted) {
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        std::uint8_t* p = pixels.data() + i;
        const unsigned k = inverted ? p[3] : 255u - p[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned paper = inverted ? p[c] : 255u - p[c];
            p[c] = static_cast<std::uint8_t>((paper * k + 127) / 255);
        }
        p[3] = 255;
    }
}

image_problem decode_jpeg(jpeg_reader& r, const image_limits& limits, bool flip, decoded_image& out) {
    // The pixels are made only once every scan of a file of several has been read and counted.
    const bool read = read_jpeg_scans(r, limits);
    out.header.scans = r.scans;
    out.header.scan_work = r.work;
    out.header.repeated_work = r.repeated_work;
    out.header.plain_pass_work = jpeg_plain_pass_work(limits);
    out.header.decoded_work = r.decoded_work;
    out.header.entropy_bytes = r.entropy_bytes;
    if (!read) return r.refused != image_problem::none ? r.refused : image_problem::undecodable;
    const int width = out.header.size.width;
    const int height = out.header.size.height;
    out.pixels.resize(std::size_t{4} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // A warning (a cut-short file, say) still leaves a whole picture, as it always did. A file of
    // one scan is decoded as its rows are made, and counted as it is.
    const bool written = write_jpeg_rows(r, out.pixels.data(), flip);
    out.header.decoded_work = r.decoded_work;
    out.header.entropy_bytes = r.entropy_bytes;
    if (!written) return r.refused != image_problem::none ? r.refused : image_problem::undecodable;
    if (r.info.out_color_space == JCS_CMYK) cmyk_to_rgba(out.pixels, r.info.saw_Adobe_marker);
    return image_problem::none;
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

// What the decoder reads whole and keeps of the chunks it is handed besides the image data: a
// palette of at most 768 bytes and a transparency chunk of at most 256. Ancillary chunks the
// pixels do not depend on (text, compressed or not, colour profiles, Exif) never reach it.
constexpr std::size_t png_kept_chunk_bytes = std::size_t{64} << 10;

// The chunks the decoder needs: the critical ones (an unknown one it must refuse) and tRNS,
// which SPNG_DECODE_TRNS turns into alpha. A lower-case first letter (bit 5 set) marks an
// ancillary chunk.
bool png_chunk_needed(const std::uint8_t* type) {
    return (type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0;
}

// The file as the decoder reads it: the signature, then every needed chunk whole, the others
// skipped unread, so that no text or profile is inflated or kept, however large.
struct png_feed {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;    // the next byte handed over
    std::size_t left = 8;  // bytes of the signature, or of the chunk being handed over, still to go

    static int read(spng_ctx*, void* user, void* dest, std::size_t length) {
        auto& feed = *static_cast<png_feed*>(user);
        auto* out = static_cast<std::uint8_t*>(dest);
        while (length > 0) {
            if (feed.left == 0 && !feed.next_needed_chunk()) return SPNG_IO_EOF;
            const std::size_t n = std::min(length, feed.left);
            std::memcpy(out, feed.data + feed.at, n);
            out += n;
            length -= n;
            feed.at += n;
            feed.left -= n;
        }
        return 0;
    }

private:
    bool next_needed_chunk() {
        std::uint32_t length = 0;
        const std::uint8_t* type = nullptr;
        while (png_chunk_at(data, size, at, length, type)) {
            const std::size_t chunk = 12 + std::size_t{length};
            if (png_chunk_needed(type)) {
                left = chunk;
                return true;
            }
            at += chunk;
        }
        return false;
    }
};

// Deflate's best: 258 bytes from a one-bit length code and a one-bit distance code.
constexpr std::size_t inflated_per_compressed_byte = 1032;

// Room for rows up to `end`: at first what the image data can inflate to, then doubling, never
// past the whole picture.
void make_room(std::vector<std::uint8_t>& pixels, std::size_t end, std::size_t total) {
    if (end > pixels.capacity()) pixels.reserve(std::min(total, std::max(end, 2 * pixels.capacity())));
    pixels.resize(end);
}

void reverse_rows(std::vector<std::uint8_t>& pixels, std::size_t stride) {
    std::vector<std::uint8_t> spare(stride);
    std::uint8_t* top = pixels.data();
    std::uint8_t* bottom = pixels.data() + pixels.size() - stride;
    for (; top < bottom; top += stride, bottom -= stride) {
        std::memcpy(spare.data(), top, stride);
        std::memcpy(top, bottom, stride);
        std::memcpy(bottom, spare.data(), stride);
    }
}

bool decode_png(const std::uint8_t* data, std::size_t size, const png_stream& stream, const image_limits& limits,
                bool flip, decoded_image& out) {
    const std::size_t width = static_cast<std::size_t>(out.header.size.width);
    const std::size_t height = static_cast<std::size_t>(out.header.size.height);
    // The context, inflate state, its read buffer and a few rows of up to 8 bytes a pixel,
    // besides the palette and transparency: the same whatever else the file carries.
    const std::size_t allowed = (std::size_t{1} << 20) + 8 * (8 * width + 64) + png_kept_chunk_bytes;
    spng_context png(allowed);
    spng_ctx* ctx = png.ctx;
    if (!ctx) return false;
    const auto side = static_cast<std::uint32_t>(limits.max_side);
    png_feed feed{data, size};
    if (spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE) != 0 || spng_set_image_limits(ctx, side, side) != 0 ||
        spng_set_chunk_limits(ctx, png_kept_chunk_bytes, png_kept_chunk_bytes) != 0 ||
        spng_set_png_stream(ctx, &png_feed::read, &feed) != 0) {
        return false;
    }
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr) != 0 || ihdr.width != width || ihdr.height != height) return false;
    if (spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
        return false;
    }
    // Pixels are stored as their rows arrive, not before: a header may name 200 MB over a stream
    // that breaks in its first row. An interlaced picture's first pass reaches the last row.
    const std::size_t stride = 4 * width;
    const std::size_t backed_rows = stream.compressed * inflated_per_compressed_byte / stream.row_bytes + 1;
    out.pixels.reserve(stride * std::min(height, backed_rows));
    int status = 0;
    do {
        spng_row_info row{};
        status = spng_get_row_info(ctx, &row);
        if (status != 0) break;
        const std::size_t at = std::size_t{row.row_num} * stride;
        if (at + stride > out.pixels.size()) make_room(out.pixels, at + stride, stride * height);
        status = spng_decode_row(ctx, out.pixels.data() + at, stride);
    } while (status == 0);
    if (status != SPNG_EOI || out.pixels.size() != stride * height) return false;
    if (flip) reverse_rows(out.pixels, stride);
    return true;
}

}  // namespace

image_check check_image(const std::uint8_t* data, std::size_t size, const image_limits& limits) {
    if (data && is_png(data, size)) return check_png(data, size, limits);
    if (data && is_jpeg(data, size)) {
        jpeg_reader reader;
        return check_jpeg(reader, data, size, limits);
    }
    image_check out;
    out.problem = image_problem::unknown_format;
    return out;
}

std::optional<decoded_image> decode_image(const std::uint8_t* data, std::size_t size, const image_limits& limits,
                                          bool flip_vertically, image_problem* problem, image_header* counted) {
    image_problem local = image_problem::none;
    image_problem& why = problem ? *problem : local;
    decoded_image out;
    if (data && is_png(data, size)) {
        png_stream stream;
        const image_check check = check_png(data, size, limits, &stream);
        why = check.problem;
        if (!check.ok()) return std::nullopt;
        out.header = *check.header;
        if (!decode_png(data, size, stream, limits, flip_vertically, out)) {
            why = image_problem::undecodable;
            return std::nullopt;
        }
        return out;
    }
    if (data && is_jpeg(data, size)) {
        jpeg_reader reader;
        const image_check check = check_jpeg(reader, data, size, limits);
        why = check.problem;
        if (!check.ok()) return std::nullopt;
        out.header = *check.header;
        why = decode_jpeg(reader, limits, flip_vertically, out);
        if (counted) *counted = out.header;
        if (why != image_problem::none) return std::nullopt;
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
    case image_problem::too_costly: return "would take more memory to decode than allowed";
    case image_problem::too_many_scans: return "has more scans than allowed";
    case image_problem::too_slow: return "would take more work to decode than allowed";
    case image_problem::unbacked_work:
        return "asks more work of the decoder than a few passes over the largest picture and its own scan data account "
               "for";
    case image_problem::unsupported:
        return "is a kind of JPEG that cannot be shown (12-bit samples, lossless or hierarchical coding, or "
               "neither grey, colour nor CMYK)";
    case image_problem::undecodable: return "could not be decoded";
    }
    return "could not be decoded";
}

}  // namespace orv
