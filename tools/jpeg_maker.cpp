#include "tools/jpeg_maker.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace quillmere::tools {

namespace {

void put_be16(std::string& out, std::uint32_t v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

// A marker segment: FF, the marker, the length (counting itself) and the body.
void put_segment(std::string& out, std::uint8_t marker, const std::string& body) {
    out += '\xFF';
    out += static_cast<char>(marker);
    put_be16(out, static_cast<std::uint32_t>(body.size() + 2));
    out += body;
}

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

// libjpeg's compressor writing into memory. A fatal error jumps back into the one step that
// calls libjpeg, which holds no C++ objects.
struct compressor {
    struct failure {
        jpeg_error_mgr mgr;
        std::jmp_buf back;
    };
    jpeg_compress_struct info{};
    failure error{};
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    bool created = false;

    compressor() {
        info.err = jpeg_std_error(&error.mgr);
        error.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<failure*>(c->err)->back, 1); };
    }
    ~compressor() {
        if (created) jpeg_destroy_compress(&info);
        std::free(bytes);
    }
    compressor(const compressor&) = delete;
    compressor& operator=(const compressor&) = delete;
};

// Rows `row_step` bytes apart (0: the same row every time); `script`, when given, takes the
// place of the progressive flag.
bool compress(compressor& c, const std::uint8_t* samples, std::size_t row_step, int width, int height,
              const jpeg_encoding& how, const jpeg_scan_info* script, int script_scans) {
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
    jpeg_set_defaults(&c.info);
    if (how.colours == jpeg_colours::adobe_ycck) jpeg_set_colorspace(&c.info, JCS_YCCK);
    if (how.colours == jpeg_colours::plain_cmyk) c.info.write_Adobe_marker = FALSE;
    jpeg_set_quality(&c.info, how.quality, TRUE);
    for (int i = 0; i < c.info.num_components && i < 4; ++i) {
        c.info.comp_info[i].h_samp_factor = how.across[static_cast<std::size_t>(i)];
        c.info.comp_info[i].v_samp_factor = how.down[static_cast<std::size_t>(i)];
    }
    if (how.progressive) jpeg_simple_progression(&c.info);
    if (script) {
        c.info.scan_info = script;
        c.info.num_scans = script_scans;
    }
    c.info.arith_code = how.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + row_step * c.info.next_scanline);
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

std::string compressed(const std::uint8_t* samples, std::size_t row_step, int width, int height,
                       const jpeg_encoding& how, const jpeg_scan_info* script = nullptr, int script_scans = 0) {
    compressor c;
    if (!compress(c, samples, row_step, width, height, how, script, script_scans)) {
        char message[JMSG_LENGTH_MAX] = {};
        c.error.mgr.format_message(reinterpret_cast<j_common_ptr>(&c.info), message);
        throw std::runtime_error(std::string("jpeg_maker: the picture could not be written: ") + message);
    }
    return std::string(reinterpret_cast<const char*>(c.bytes), c.size);
}

int components_of(jpeg_colours colours) {
    return colours == jpeg_colours::grey ? 1 : colours == jpeg_colours::ycbcr ? 3 : 4;
}

// Where each scan (SOS marker) starts, and where the EOI does, walking the segments.
std::vector<std::size_t> scan_starts(const std::string& file, std::size_t& end) {
    std::vector<std::size_t> out;
    std::size_t at = 2;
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
        at += 2 + (std::size_t{byte(at + 2)} << 8 | byte(at + 3));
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

std::string encode_jpeg(const std::uint8_t* samples, int width, int height, const jpeg_encoding& how) {
    const std::size_t step = static_cast<std::size_t>(components_of(how.colours)) * static_cast<std::size_t>(width);
    if (how.colours != jpeg_colours::adobe_cmyk && how.colours != jpeg_colours::adobe_ycck) {
        return compressed(samples, step, width, height, how);
    }
    std::vector<std::uint8_t> inverted(samples, samples + step * static_cast<std::size_t>(height));
    for (std::uint8_t& v : inverted) v = static_cast<std::uint8_t>(255 - v);
    return compressed(inverted.data(), step, width, height, how);
}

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
        grey[i] = static_cast<std::uint8_t>((19595 * p[0] + 38470 * p[1] + 7471 * p[2] + 32768) >> 16);
    }
    how.colours = jpeg_colours::grey;
    return encode_jpeg(grey.data(), width, height, how);
}

std::string make_repeated_refinement_jpeg(int width, int height, int scans) {
    static const jpeg_scan_info script[] = {
        {1, {0, 0, 0, 0}, 0, 0, 0, 0},
        {1, {0, 0, 0, 0}, 1, 63, 0, 1},
        {1, {0, 0, 0, 0}, 1, 63, 1, 0},
    };
    jpeg_encoding how;
    how.colours = jpeg_colours::grey;
    how.arithmetic = true;
    const std::vector<std::uint8_t> row(static_cast<std::size_t>(width), 128);
    const std::string honest = compressed(row.data(), 0, width, height, how, script, 3);
    std::size_t end = 0;
    const std::vector<std::size_t> starts = scan_starts(honest, end);
    if (starts.size() != 3) throw std::runtime_error("jpeg_maker: libjpeg wrote another scan script");
    std::string out = honest.substr(0, end);
    const std::string refinement = honest.substr(starts[2], end - starts[2]);
    for (int s = 3; s < scans; ++s) out += refinement;
    return out + honest.substr(end);
}

std::string with_segment_after_frame(const std::string& file, std::uint8_t marker, std::uint16_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(file[i]); };
    for (std::size_t at = 2; at + 4 <= file.size() && byte(at) == 0xFF;) {
        const std::uint8_t m = byte(at + 1);
        at += 2 + (std::size_t{byte(at + 2)} << 8 | byte(at + 3));
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (!frame || at > file.size()) continue;
        std::string segment{'\xFF', static_cast<char>(marker)};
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
    std::string frame(1, '\x08');
    put_be16(frame, p.height);
    put_be16(frame, p.width);
    frame += static_cast<char>(components);
    for (int c = 0; c < components; ++c) {
        const int across = c == 0 ? std::clamp(p.luma_across, 1, 4) : 1;
        const int down = c == 0 ? std::clamp(p.luma_down, 1, 4) : 1;
        frame += static_cast<char>(c + 1);
        frame += static_cast<char>(across << 4 | down);
        frame += '\0';
    }
    put_segment(out, p.progressive ? 0xC2 : 0xC0, frame);
    // DC and AC table 0, each a single one-bit code (difference 0, end of block).
    std::string tables;
    for (const char table_class : {'\x00', '\x10'}) {
        tables += table_class;
        tables += '\1';
        tables += std::string(15, '\0');
        tables += '\0';
    }
    put_segment(out, 0xC4, tables);
    if (p.progressive) {
        put_scan(out, 0, components, 0, 0);
        for (int s = 1; s < p.scans; ++s) put_scan(out, 0, 1, 1, 63);
    } else if (p.scans == 1) {
        put_scan(out, 0, components, 0, 63);
    } else {
        for (int c = 0; c < components; ++c) put_scan(out, c, 1, 0, 63);
    }
    out += "\xFF\xD9";
    return out;
}

}  // namespace quillmere::tools
