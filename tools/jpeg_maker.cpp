/*
 * Builds JPEG byte strings in three ways and reads them back in one. Samples go through libjpeg's
 * compressor into memory; made-up DCT coefficients go through the same compressor without a
 * transform; hollow files are put together segment by segment without libjpeg. The editing
 * functions then work on finished byte strings, walking the marker segments to find a scan, the
 * frame header or the EOI and cutting or splicing there. Every libjpeg call sequence sits in a
 * function that returns false after a longjmp, while its caller owns the libjpeg state and turns
 * false into an exception or an empty result.
 */
#include "tools/jpeg_maker.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace quillmere::tools {

namespace {

// Most significant byte first, as JPEG stores its lengths and sizes: 258 becomes 01 02. Bits above
// the low 16 are dropped.
void put_be16(std::string& out, std::uint32_t v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

// A marker segment: FF, the marker, the length (counting itself) and the body.
void put_segment(std::string& out, std::uint8_t marker, const std::string& body) {
    out += '\xFF';
    out += static_cast<char>(marker);
    // A body of 65 bytes gets the length 67. The body may hold at most 65533 bytes, since put_be16
    // would wrap a larger length.
    put_be16(out, static_cast<std::uint32_t>(body.size() + 2));
    out += body;
}

// Writes the SOS segment alone, with no entropy-coded data behind it. A component's id is its
// index plus one, which has to agree with the ids make_hollow_jpeg puts in the frame header.
void put_scan(std::string& out, int first_component, int count, int spectral_start, int spectral_end) {
    std::string body(1, static_cast<char>(count));
    for (int c = first_component; c < first_component + count; ++c) {
        body += static_cast<char>(c + 1);
        body += '\0';  // DC and AC table 0
    }
    body += static_cast<char>(spectral_start);
    body += static_cast<char>(spectral_end);
    body += '\0';  // no successive approximation
    put_segment(out, 0xDA, body);
}

// Where a fatal libjpeg error jumps back to: the one step that calls libjpeg, which holds no C++
// objects.
struct libjpeg_failure {
    // Has to stay the first member: error_exit gets only a pointer to this manager and casts it
    // back to the whole struct to reach `back`.
    jpeg_error_mgr mgr;
    std::jmp_buf back;

    jpeg_error_mgr* set_up() {
        jpeg_error_mgr* out = jpeg_std_error(&mgr);
        // libjpeg requires that error_exit does not return, and its default ends the process. The
        // jump lands in the setjmp of compress, compress_coefficients or decompress, which must
        // still be running at that moment.
        mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<libjpeg_failure*>(c->err)->back, 1); };
        return out;
    }
};

// libjpeg's compressor writing into memory.
struct compressor {
    jpeg_compress_struct info{};
    libjpeg_failure error{};
    // Starts null with size 0, so that jpeg_mem_dest allocates the buffer itself with malloc;
    // hence std::free in the destructor rather than delete.
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    // Set once jpeg_create_compress has returned, so the destructor does not destroy a struct
    // whose creation failed.
    bool created = false;

    compressor() { info.err = error.set_up(); }
    ~compressor() {
        if (created) jpeg_destroy_compress(&info);
        std::free(bytes);
    }
    // info.err points into this same object and `bytes` is owned, so a copy would share the error
    // manager and free the buffer twice.
    compressor(const compressor&) = delete;
    compressor& operator=(const compressor&) = delete;
};

// Rows `row_step` bytes apart (0: the same row every time); `script`, when given, takes the
// place of the progressive flag.
bool compress(compressor& c, const std::uint8_t* samples, std::size_t row_step, int width, int height,
              const jpeg_encoding& how, const jpeg_scan_info* script, int script_scans) {
    // setjmp gives 0 on the first pass and 1 when error_exit jumps here. The compressor belongs to
    // the caller, so its destructor still runs and its error message can still be read after the
    // jump.
    if (setjmp(c.error.back)) return false;
    jpeg_create_compress(&c.info);
    c.created = true;
    jpeg_mem_dest(&c.info, &c.bytes, &c.size);
    c.info.image_width = static_cast<JDIMENSION>(width);
    c.info.image_height = static_cast<JDIMENSION>(height);
    switch (how.colours) {
    case jpeg_colours::grey: c.info.input_components = 1, c.info.in_color_space = JCS_GRAYSCALE; break;
    case jpeg_colours::ycbcr: c.info.input_components = 3, c.info.in_color_space = JCS_RGB; break;
    default: c.info.input_components = 4, c.info.in_color_space = JCS_CMYK; break;
    }
    // Picks the file's colour space and component count from in_color_space, so it comes after the
    // switch; it also resets the other parameters, so everything below must follow it. RGB input
    // becomes YCbCr here, and CMYK stays CMYK.
    jpeg_set_defaults(&c.info);
    // jpeg_set_colorspace rewrites the components' sampling factors, so it must run before the
    // loop that sets them.
    if (how.colours == jpeg_colours::adobe_ycck) jpeg_set_colorspace(&c.info, JCS_YCCK);
    if (how.colours == jpeg_colours::plain_cmyk) c.info.write_Adobe_marker = FALSE;
    jpeg_set_quality(&c.info, how.quality, TRUE);
    // Replaces libjpeg's default factors, which halve the chroma, so factors of 1 really give a
    // full-resolution picture.
    for (int i = 0; i < c.info.num_components && i < 4; ++i) {
        c.info.comp_info[i].h_samp_factor = how.across[static_cast<std::size_t>(i)];
        c.info.comp_info[i].v_samp_factor = how.down[static_cast<std::size_t>(i)];
    }
    if (how.progressive) jpeg_simple_progression(&c.info);
    // Set after jpeg_simple_progression, so a custom script wins when both are asked for. libjpeg
    // keeps only the pointer, and the script has to live until compression ends.
    if (script) {
        c.info.scan_info = script;
        c.info.num_scans = script_scans;
    }
    c.info.arith_code = how.arithmetic ? TRUE : FALSE;
    c.info.restart_interval = static_cast<unsigned int>(std::max(how.restart_interval, 0));
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        // next_scanline is moved on by jpeg_write_scanlines itself. The const_cast is there
        // because JSAMPROW is not const; the compressor only reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(samples + row_step * c.info.next_scanline);
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

// Owns the compressor across the setjmp step, so both the return and the throw release libjpeg's
// memory and the output buffer.
std::string compressed(const std::uint8_t* samples, std::size_t row_step, int width, int height,
                       const jpeg_encoding& how, const jpeg_scan_info* script = nullptr, int script_scans = 0) {
    compressor c;
    if (!compress(c, samples, row_step, width, height, how, script, script_scans)) {
        char message[JMSG_LENGTH_MAX] = {};
        // The error code and its parameters are still stored in the manager after the jump, so the
        // text can be formatted here.
        c.error.mgr.format_message(reinterpret_cast<j_common_ptr>(&c.info), message);
        throw std::runtime_error(std::string("jpeg_maker: the picture could not be written: ") + message);
    }
    // Copies the bytes out before the compressor's destructor frees them.
    return std::string(reinterpret_cast<const char*>(c.bytes), c.size);
}

int components_of(jpeg_colours colours) {
    return colours == jpeg_colours::grey ? 1 : colours == jpeg_colours::ycbcr ? 3 : 4;
}

// Where each scan (SOS marker) starts, and where the EOI does, walking the segments.
std::vector<std::size_t> scan_starts(const std::string& file, std::size_t& end) {
    std::vector<std::size_t> out;
    // Steps over the two bytes of the SOI, which has no length field.
    std::size_t at = 2;
    // Without an EOI, `end` stays at the file's size, so callers that insert at `end` append
    // instead.
    end = file.size();
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(file[i]); };
    while (at + 2 <= file.size()) {
        const std::uint8_t marker = byte(at + 1);
        if (marker == 0xD9) {
            end = at;
            break;
        }
        if (at + 4 > file.size()) break;
        if (marker == 0xDA) out.push_back(at);
        // The length counts its own two bytes but not the marker's: a length of 67 moves on by 69.
        at += 2 + (std::size_t{byte(at + 2)} << 8 | byte(at + 3));
        // Other segments end where their length says. An SOS is followed by data of no stated
        // length, which has to be searched for the next real marker: FF 00 and FF D0 to FF D7
        // belong to the data and are passed over.
        if (marker != 0xDA) continue;
        // Entropy-coded data up to the next marker that is neither a stuffed zero nor a restart.
        while (at + 1 < file.size() && !(byte(at) == 0xFF && byte(at + 1) != 0x00 &&
                                         (byte(at + 1) < 0xD0 || byte(at + 1) > 0xD7))) {
            ++at;
        }
    }
    return out;
}

}  // namespace

namespace {

// Each entry reads: component count, component indices, first and last coefficient, Ah, Al.
// Progressive AC scans may hold one component only, so the AC entries are made per component while
// the DC entries cover several. `none` gives an empty script.
std::vector<jpeg_scan_info> script_of(jpeg_script script, int components) {
    std::vector<jpeg_scan_info> out;
    if (script == jpeg_script::deep_approximation) {
        const auto all = [&](int ah, int al) {
            jpeg_scan_info scan{components, {0, 1, 2, 3}, 0, 0, ah, al};
            return scan;
        };
        out.push_back(all(0, 5));
        // Each refinement names the previous scan's Al as its Ah and goes one bit lower: 5 to 4, 4
        // to 3, down to 1 to 0. libjpeg rejects a script that skips a step.
        for (int bit = 5; bit > 0; --bit) out.push_back(all(bit, bit - 1));
        for (int c = 0; c < components; ++c) {
            out.push_back({1, {c}, 1, 63, 0, 10});
            for (int bit = 10; bit > 0; --bit) out.push_back({1, {c}, 1, 63, bit, bit - 1});
        }
        return out;
    }
    if (script == jpeg_script::successive_approximation) {
        // Components 0, 1 and 2 are fixed in this script and the spectral one, whatever
        // `components` is, so both suit three-component pictures.
        out.push_back({3, {0, 1, 2}, 0, 0, 0, 6});
        for (int c = 0; c < 3; ++c) {
            // The three bands meet without gap or overlap and cover coefficients 1 to 63; each is
            // refined separately from Al 5.
            for (const auto& [first, last] : {std::pair{1, 5}, std::pair{6, 20}, std::pair{21, 63}}) {
                out.push_back({1, {c}, first, last, 0, 5});
                for (int bit = 5; bit > 0; --bit) out.push_back({1, {c}, first, last, bit, bit - 1});
            }
        }
        // The DC refinements come last, after all AC scans. With 1 DC scan, 3 x 3 x 6 AC scans and
        // these 6, the script has 61.
        for (int bit = 6; bit > 0; --bit) out.push_back({3, {0, 1, 2}, 0, 0, bit, bit - 1});
    } else if (script == jpeg_script::spectral_selection) {
        out.push_back({3, {0, 1, 2}, 0, 0, 0, 0});
        for (int c = 0; c < 3; ++c) {
            for (int first = 1; first <= 63;) {
                // Gives 1, 2 and 3 alone, then 4-5, 6-7 and so on to 62-63, so the last band ends
                // exactly on 63.
                const int last = first <= 3 ? first : first + 1;  // three of one, thirty of two
                out.push_back({1, {c}, first, last, 0, 0});
                first = last + 1;
            }
        }
    }
    return out;
}

}  // namespace

std::string encode_jpeg(const std::uint8_t* samples, int width, int height, const jpeg_encoding& how) {
    const std::size_t step = static_cast<std::size_t>(components_of(how.colours)) * static_cast<std::size_t>(width);
    const std::vector<jpeg_scan_info> script = script_of(how.script, components_of(how.colours));
    // Null for an empty script leaves compress with the progressive flag's choice. The vector
    // stays alive until compressed returns, as libjpeg reads the script through this pointer.
    const jpeg_scan_info* scans = script.empty() ? nullptr : script.data();
    const int count = static_cast<int>(script.size());
    if (how.colours != jpeg_colours::adobe_cmyk && how.colours != jpeg_colours::adobe_ycck) {
        return compressed(samples, step, width, height, how, scans, count);
    }
    // The Adobe kinds store ink inverted, so no ink (0) is written as 255. It is done on a copy,
    // as the caller's samples are const.
    std::vector<std::uint8_t> inverted(samples, samples + step * static_cast<std::size_t>(height));
    for (std::uint8_t& v : inverted) v = static_cast<std::uint8_t>(255 - v);
    return compressed(inverted.data(), step, width, height, how, scans, count);
}

// Maps the sampling onto a jpeg_encoding and hands over to the general overload; only the first
// component's factors grow, which makes the chroma relatively smaller.
std::string encode_jpeg(const std::uint8_t* rgb, int width, int height, jpeg_sampling sampling, bool progressive) {
    jpeg_encoding how;
    how.progressive = progressive;
    switch (sampling) {
    case jpeg_sampling::grey: break;
    case jpeg_sampling::full: break;
    case jpeg_sampling::half_across: how.across[0] = 2; break;
    case jpeg_sampling::half: how.across[0] = how.down[0] = 2; break;
    }
    if (sampling != jpeg_sampling::grey) return encode_jpeg(rgb, width, height, how);
    // Grey from the same RGB, as libjpeg turns it.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        // Fixed point with 16 fraction bits: the weights add up to 65536 and 32768 rounds to
        // nearest. White gives 255 exactly, and pure red (255, 0, 0) gives 5029493 >> 16 = 76.
        grey[i] = static_cast<std::uint8_t>((19595 * p[0] + 38470 * p[1] + 7471 * p[2] + 32768) >> 16);
    }
    how.colours = jpeg_colours::grey;
    return encode_jpeg(grey.data(), width, height, how);
}

namespace {

// The file's last scan written again until it holds `scans` scans.
std::string with_last_scan_repeated(const std::string& file, std::size_t script_scans, int scans) {
    std::size_t end = 0;
    const std::vector<std::size_t> starts = scan_starts(file, end);
    // The caller's count of scans must match what is in the file, or the last scan would not be
    // the kind meant for repeating.
    if (starts.size() != script_scans) throw std::runtime_error("jpeg_maker: libjpeg wrote another scan script");
    std::string out = file.substr(0, end);
    // From the last SOS marker up to the EOI. Tables written before that SOS are not copied again;
    // they stay in force for the repeats.
    const std::string last = file.substr(starts.back(), end - starts.back());
    // With 3 scans in the script and `scans` 5, two copies are added. A `scans` at or below the
    // script's count adds none.
    for (int s = static_cast<int>(script_scans); s < scans; ++s) out += last;
    return out + file.substr(end);
}

// The scans a kind needs before it, then one of it.
std::vector<jpeg_scan_info> script_ending_in(jpeg_scan_kind kind) {
    switch (kind) {
    case jpeg_scan_kind::dc_first: return {{1, {0}, 0, 0, 0, 0}};
    case jpeg_scan_kind::dc_refinement: return {{1, {0}, 0, 0, 0, 1}, {1, {0}, 0, 0, 1, 0}};
    case jpeg_scan_kind::ac_first: return {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
    case jpeg_scan_kind::ac_refinement:
        return {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 1}, {1, {0}, 1, 63, 1, 0}};
    case jpeg_scan_kind::sequential:
        // Component 0 comes last, so the first component's scan is the one repeated.
        return {{1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}, {1, {0}, 0, 63, 0, 0}};
    case jpeg_scan_kind::interleaved: return {{3, {0, 1, 2}, 0, 63, 0, 0}};
    }
    return {};
}

// `cmyk` matters for the interleaved kind alone; every other kind ignores it.
std::vector<jpeg_scan_info> script_of(const repeated_scan_jpeg& p) {
    if (p.kind == jpeg_scan_kind::interleaved && p.cmyk) return {{4, {0, 1, 2, 3}, 0, 63, 0, 0}};
    return script_ending_in(p.kind);
}

// The coefficients of block `index` as `content` says.
void fill_block(JCOEF* block, std::size_t index, jpeg_coefficients content, std::uint32_t& random) {
    // A xorshift generator. Its state is the caller's, so the sequence runs on from block to
    // block; the state must not start at 0, which would yield only zeros.
    const auto next = [&random] {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return random;
    };
    // Neighbouring blocks get opposite DC signs, so the DC differences stay large: 8 after -8 is a
    // difference of 16.
    const bool odd = index % 2 != 0;
    for (int k = 0; k < DCTSIZE2; ++k) block[k] = 0;
    switch (content) {
    case jpeg_coefficients::flat: return;
    case jpeg_coefficients::ones:
        block[0] = odd ? 8 : -8;
        // The sign alternates along the block and flips with the next one: block 0 has +1 at k = 1
        // and -1 at k = 2, block 1 the reverse.
        for (int k = 1; k < DCTSIZE2; ++k) block[k] = (k + index) % 2 != 0 ? 1 : -1;
        return;
    case jpeg_coefficients::twos:
        block[0] = odd ? 8 : -8;
        for (int k = 1; k < DCTSIZE2; ++k) block[k] = (k + index) % 2 != 0 ? 2 : -2;
        return;
    case jpeg_coefficients::largest:
        block[0] = odd ? 1016 : -1016;
        for (int k = 1; k < DCTSIZE2; ++k) block[k] = (k + index) % 2 != 0 ? 1023 : -1023;
        return;
    case jpeg_coefficients::mixed:
    case jpeg_coefficients::widest:
        // The remainder is 0 to 2032, so the DC falls between -1016 and 1016.
        block[0] = static_cast<JCOEF>(static_cast<int>(next() % 2033) - 1016);
        for (int k = 1; k < DCTSIZE2; ++k) {
            const std::uint32_t r = next();
            // Adding 1 keeps the coefficient from being zero: magnitudes run from 1 to 1023 or to
            // 16383. The sign comes from bit 16 of the same random number.
            const auto magnitude = static_cast<JCOEF>(1 + r % (content == jpeg_coefficients::mixed ? 1023 : 16383));
            block[k] = (r >> 16) % 2 != 0 ? magnitude : static_cast<JCOEF>(-magnitude);
        }
        return;
    case jpeg_coefficients::steady:
        for (int k = 1; k < DCTSIZE2; ++k) block[k] = 16383;
        return;
    }
}

// A picture given by its coefficients: libjpeg's compressor writes them as they are, with a
// quantisation table of ones, in `script`.
struct coefficient_picture {
    int width = 8;
    int height = 8;
    int components = 1;
    J_COLOR_SPACE colour_space = JCS_GRAYSCALE;
    bool arithmetic = false;
    unsigned int restart_interval = 0;
    std::vector<jpeg_scan_info> script;
    // Fills component `c`'s block `index`.
    void (*fill)(JCOEF* block, int c, std::size_t index, std::uint32_t& random, const void* context) = nullptr;
    // Borrowed, not owned: what it points to must outlive the compression. It stands in for a
    // lambda's captures, which a plain function pointer cannot have.
    const void* context = nullptr;
};

bool compress_coefficients(compressor& c, const coefficient_picture& p) {
    // The same jump target as in compress. Nothing below may own memory through a C++ destructor,
    // as a longjmp would pass it by.
    if (setjmp(c.error.back)) return false;
    jpeg_create_compress(&c.info);
    c.created = true;
    jpeg_mem_dest(&c.info, &c.bytes, &c.size);
    c.info.image_width = static_cast<JDIMENSION>(p.width);
    c.info.image_height = static_cast<JDIMENSION>(p.height);
    c.info.input_components = p.components;
    c.info.in_color_space = p.colour_space;
    jpeg_set_defaults(&c.info);
    unsigned int ones[DCTSIZE2];
    std::fill(std::begin(ones), std::end(ones), 1u);
    // Scaled by 100 percent, so the entries stay 1 and the coefficients mean their own values.
    jpeg_add_quant_table(&c.info, 0, ones, 100, FALSE);
    // One block per component in each MCU gives every component the same block grid. The table
    // number is set because chroma components would by default look for table 1.
    for (int i = 0; i < p.components; ++i) {
        c.info.comp_info[i].h_samp_factor = c.info.comp_info[i].v_samp_factor = 1;
        c.info.comp_info[i].quant_tbl_no = 0;
    }
    c.info.arith_code = p.arithmetic ? TRUE : FALSE;
    // Huffman tables are then fitted to the coefficients actually written; arithmetic coding has
    // no such tables to fit.
    c.info.optimize_coding = p.arithmetic ? FALSE : TRUE;
    c.info.scan_info = p.script.data();
    c.info.num_scans = static_cast<int>(p.script.size());
    c.info.restart_interval = p.restart_interval;
    // Rounds up to whole blocks: a width of 17 gives (17 + 7) / 8 = 3.
    const auto across = static_cast<JDIMENSION>((p.width + DCTSIZE - 1) / DCTSIZE);
    const auto down = static_cast<JDIMENSION>((p.height + DCTSIZE - 1) / DCTSIZE);
    jvirt_barray_ptr arrays[4] = {};
    for (int i = 0; i < p.components; ++i) {
        arrays[i] = c.info.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&c.info), JPOOL_IMAGE, FALSE,
                                                    across, down, 1);
    }
    // Must come after the arrays are requested and before they are filled: it makes them
    // accessible, but the coefficients are read only in jpeg_finish_compress.
    jpeg_write_coefficients(&c.info, arrays);
    // A fixed non-zero seed, so the same picture always gets the same coefficients. The components
    // share the one sequence.
    std::uint32_t random = 2463534242u;
    for (int i = 0; i < p.components; ++i) {
        for (JDIMENSION y = 0; y < down; ++y) {
            JBLOCKARRAY row = c.info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&c.info), arrays[i], y, 1, TRUE);
            // Blocks are numbered row by row: with 3 across, x = 1 in row 2 is block 7.
            for (JDIMENSION x = 0; x < across; ++x) p.fill(row[0][x], i, std::size_t{y} * across + x, random, p.context);
        }
    }
    jpeg_finish_compress(&c.info);
    return true;
}

std::string written_coefficients(const coefficient_picture& p) {
    compressor c;
    if (!compress_coefficients(c, p)) {
        char message[JMSG_LENGTH_MAX] = {};
        c.error.mgr.format_message(reinterpret_cast<j_common_ptr>(&c.info), message);
        throw std::runtime_error(std::string("jpeg_maker: the coefficients could not be written: ") + message);
    }
    return std::string(reinterpret_cast<const char*>(c.bytes), c.size);
}

}  // namespace

std::string make_repeated_scan_jpeg(const repeated_scan_jpeg& p) {
    coefficient_picture picture;
    picture.width = p.width;
    picture.height = p.height;
    const bool several = p.kind == jpeg_scan_kind::sequential || p.kind == jpeg_scan_kind::interleaved;
    // Kinds that scan a single component get a grey picture; the sequential kind always has three,
    // even with `cmyk` set.
    picture.components = several ? (p.cmyk && p.kind == jpeg_scan_kind::interleaved ? 4 : 3) : 1;
    picture.colour_space = picture.components == 1 ? JCS_GRAYSCALE : picture.components == 4 ? JCS_CMYK : JCS_YCbCr;
    picture.arithmetic = p.arithmetic;
    // restart_every_block overrides the interval, and a negative interval counts as none.
    picture.restart_interval = p.restart_every_block ? 1u : static_cast<unsigned int>(std::max(p.restart_interval, 0));
    picture.script = script_of(p);
    // Points into the caller's `p`, which lives through the whole call.
    picture.context = &p.coefficients;
    picture.fill = [](JCOEF* block, int, std::size_t index, std::uint32_t& random, const void* context) {
        fill_block(block, index, *static_cast<const jpeg_coefficients*>(context), random);
    };
    return with_last_scan_repeated(written_coefficients(picture), picture.script.size(), p.scans);
}

std::string make_walked_refinement_jpeg(const walked_refinement_jpeg& p) {
    coefficient_picture picture;
    picture.width = picture.height = p.side;
    picture.components = p.cmyk ? 4 : 3;
    picture.colour_space = p.cmyk ? JCS_CMYK : JCS_YCbCr;
    picture.arithmetic = p.arithmetic;
    const int low = std::clamp(p.low_bit, 0, 10);  // the most libjpeg's compressor writes
    // The DC of every component at Al `low`, then each component's AC band at Al `low` followed
    // by a refinement of each lower bit, then the DC's.
    const auto all = [&](int ah, int al) {
        jpeg_scan_info scan{picture.components, {0, 1, 2, 3}, 0, 0, ah, al};
        return scan;
    };
    // With `low` 2 and three components this makes 1 DC scan, 3 x 3 AC scans and 2 DC refinements,
    // 12 in all. With `low` 0 the refinement loops add nothing.
    picture.script.push_back(all(0, low));
    for (int c = 0; c < picture.components; ++c) {
        picture.script.push_back({1, {c}, 1, 63, 0, low});
        for (int bit = low; bit > 0; --bit) picture.script.push_back({1, {c}, 1, 63, bit, bit - 1});
    }
    for (int bit = low; bit > 0; --bit) picture.script.push_back(all(bit, bit - 1));
    picture.context = &p.last_coefficient;
    picture.fill = [](JCOEF* block, int, std::size_t, std::uint32_t&, const void* context) {
        for (int k = 0; k < DCTSIZE2; ++k) block[k] = 0;
        // Position 63 is the last in both natural and zigzag order, so no reordering is needed. At
        // Al 10 a value of 1024 is already 1 in the first AC scan, and the later scans refine it.
        block[DCTSIZE2 - 1] = static_cast<JCOEF>(*static_cast<const int*>(context));
    };
    return written_coefficients(picture);
}

int fewest_scans(jpeg_scan_kind kind) { return static_cast<int>(script_ending_in(kind).size()); }

std::string make_repeated_refinement_jpeg(int width, int height, int scans) {
    // Filled by position, so the order of repeated_scan_jpeg's first members matters here; `true`
    // is arithmetic coding.
    return make_repeated_scan_jpeg({width, height, jpeg_scan_kind::ac_refinement, jpeg_coefficients::flat, true, scans});
}

std::string with_scan_of(const std::string& file, const std::string& other, std::size_t index) {
    std::size_t end = 0, other_end = 0;
    scan_starts(file, end);
    const std::vector<std::size_t> starts = scan_starts(other, other_end);
    if (index >= starts.size()) throw std::runtime_error("jpeg_maker: the other file has no such scan");
    // The slice ends at the next SOS, or at the EOI for the last scan. It starts at the SOS
    // itself, so tables standing before that scan in `other` are not brought along.
    const std::size_t until = index + 1 < starts.size() ? starts[index + 1] : other_end;
    return file.substr(0, end) + other.substr(starts[index], until - starts[index]) + file.substr(end);
}

std::string cut_inside_first_scan(const std::string& file, std::size_t bytes) {
    std::size_t end = 0;
    const std::vector<std::size_t> starts = scan_starts(file, end);
    if (starts.empty()) throw std::runtime_error("jpeg_maker: no scan to cut");
    // Where the scan's data begins: the SOS position, its marker and its length. A three-component
    // SOS has length 12, so its data starts 14 bytes on.
    const std::size_t header = starts.front() + 2 + (std::size_t{static_cast<std::uint8_t>(file[starts.front() + 2])} << 8 |
                                                     static_cast<std::uint8_t>(file[starts.front() + 3]));
    // When `bytes` goes past the file's end, the whole file is kept and an EOI is still added.
    return file.substr(0, std::min(file.size(), header + bytes)) + "\xFF\xD9";
}

std::string with_frame_height(const std::string& file, std::uint16_t height) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(file[i]); };
    for (std::size_t at = 2; at + 4 <= file.size() && byte(at) == 0xFF;) {
        const std::uint8_t m = byte(at + 1);
        // C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame && at + 9 <= file.size()) {
            std::string out = file;
            // After the marker (2 bytes), the length (2) and the precision (1) comes the height,
            // high byte first.
            out[at + 5] = static_cast<char>(height >> 8);
            out[at + 6] = static_cast<char>(height & 0xFF);
            return out;
        }
        at += 2 + (std::size_t{byte(at + 2)} << 8 | byte(at + 3));
    }
    throw std::runtime_error("jpeg_maker: no frame header before the first scan");
}

std::string with_comments_after_start(const std::string& file, std::size_t bytes) {
    std::string comments;
    while (bytes > 0) {
        // 65533 is the largest body whose length, with its own two bytes, fits 16 bits. 70000
        // bytes become segments of 65533 and 4467; the 4 bytes of marker and length in each are
        // not counted in `bytes`.
        const std::size_t body = std::min<std::size_t>(bytes, 65533);
        put_segment(comments, 0xFE, std::string(body, 'c'));
        bytes -= body;
    }
    return file.substr(0, 2) + comments + file.substr(2);
}

std::string with_segment_after_frame(const std::string& file, std::uint8_t marker, std::uint16_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(file[i]); };
    for (std::size_t at = 2; at + 4 <= file.size() && byte(at) == 0xFF;) {
        const std::uint8_t m = byte(at + 1);
        // Moves past the segment before it is judged, so once the frame is found `at` is already
        // the insertion point. A frame running past the file's end ends the loop and leads to the
        // throw.
        at += 2 + (std::size_t{byte(at + 2)} << 8 | byte(at + 3));
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (!frame || at > file.size()) continue;
        std::string segment{'\xFF', static_cast<char>(marker)};
        // The length is written as given and no body follows, so whatever a larger length covers
        // is the file's own next bytes.
        put_be16(segment, length);
        return file.substr(0, at) + segment + file.substr(at);
    }
    throw std::runtime_error("jpeg_maker: no frame header before the first scan");
}

std::string make_hollow_jpeg(const hollow_jpeg& p) {
    const int components = std::clamp(p.components, 1, 3);
    std::string out("\xFF\xD8", 2);
    // One quantisation table of ones.
    put_segment(out, 0xDB, std::string(1, '\0') + std::string(64, '\1'));
    // The frame body opens with the sample precision, 8 bits, then height before width.
    std::string frame(1, '\x08');
    put_be16(frame, p.height);
    put_be16(frame, p.width);
    frame += static_cast<char>(components);
    for (int c = 0; c < components; ++c) {
        const int across = c == 0 ? std::clamp(p.luma_across, 1, 4) : 1;
        const int down = c == 0 ? std::clamp(p.luma_down, 1, 4) : 1;
        frame += static_cast<char>(c + 1);
        // Horizontal factor in the high four bits, vertical in the low: 2 by 2 is 0x22. The zero
        // after it picks the one quantisation table.
        frame += static_cast<char>(across << 4 | down);
        frame += '\0';
    }
    put_segment(out, p.progressive ? 0xC2 : 0xC0, frame);
    // DC and AC table 0, each a single one-bit code (difference 0, end of block).
    std::string tables;
    // The high four bits give the class, 0 for DC and 1 for AC; the low four are table 0, the one
    // put_scan names. Then come sixteen counts by code length, one code of one bit and none
    // longer, and that code's symbol, 0.
    for (const char table_class : {'\x00', '\x10'}) {
        tables += table_class;
        tables += '\1';
        tables += std::string(15, '\0');
        tables += '\0';
    }
    put_segment(out, 0xC4, tables);
    if (p.progressive) {
        put_scan(out, 0, components, 0, 0);
        // The DC scan counts as the first, so `scans` 5 adds four AC scans; 1 or less leaves the
        // DC scan alone.
        for (int s = 1; s < p.scans; ++s) put_scan(out, 0, 1, 1, 63);
    } else if (p.scans == 1) {
        put_scan(out, 0, components, 0, 63);
    } else {
        for (int c = 0; c < components; ++c) put_scan(out, c, 1, 0, 63);
    }
    out += "\xFF\xD9";
    return out;
}

namespace {

// libjpeg's decompressor, its warnings unprinted.
struct decompressor {
    jpeg_decompress_struct info{};
    libjpeg_failure error{};
    bool created = false;

    decompressor() {
        info.err = error.set_up();
        // Has to follow set_up, since jpeg_std_error installs the default that prints to stderr.
        error.mgr.output_message = [](j_common_ptr) {};
    }
    ~decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
    decompressor(const decompressor&) = delete;
    decompressor& operator=(const decompressor&) = delete;
};

// The pixels are the caller's because a longjmp out of libjpeg would skip the destructor of a
// vector local to this function.
bool decompress(decompressor& d, const std::string& file, std::vector<std::uint8_t>& pixels) {
    if (setjmp(d.error.back)) return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(file.data()), static_cast<unsigned long>(file.size()));
    // TRUE makes a file with tables but no image an error. Four components are turned away here,
    // before any pixels are allocated.
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK || d.info.num_components == 4) return false;
    // A libjpeg-turbo colour space that fills the fourth byte with 255. It must be set between
    // reading the header and starting the decompression.
    d.info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&d.info);
    // output_width and output_height are settled by jpeg_start_decompress, so the size is taken
    // only now.
    pixels.resize(std::size_t{4} * d.info.output_width * d.info.output_height);
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = pixels.data() + std::size_t{4} * d.info.output_width * d.info.output_scanline;
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> libjpeg_rgba(const std::string& file) {
    decompressor d;
    std::vector<std::uint8_t> pixels;
    // An error midway leaves the vector sized and partly filled; clearing it makes an empty result
    // mean failure.
    if (!decompress(d, file, pixels)) pixels.clear();
    return pixels;
}

}  // namespace quillmere::tools
