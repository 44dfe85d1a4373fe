#include "tools/jpeg_maker.hpp"

#include <algorithm>
#include <stdexcept>

#include <turbojpeg.h>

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

}  // namespace

std::string encode_jpeg(const std::uint8_t* rgb, int width, int height, jpeg_sampling sampling, bool progressive) {
    tjhandle h = tjInitCompress();
    if (!h) throw std::runtime_error("jpeg_maker: no compressor");
    int subsampling = TJSAMP_444;
    switch (sampling) {
    case jpeg_sampling::grey: subsampling = TJSAMP_GRAY; break;
    case jpeg_sampling::full: subsampling = TJSAMP_444; break;
    case jpeg_sampling::half_across: subsampling = TJSAMP_422; break;
    case jpeg_sampling::half: subsampling = TJSAMP_420; break;
    }
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(h, rgb, width, 0, height, TJPF_RGB, &bytes, &size, subsampling, 90,
                                   progressive ? TJFLAG_PROGRESSIVE : 0);
    std::string out;
    if (status == 0) out.assign(reinterpret_cast<const char*>(bytes), size);
    tjFree(bytes);
    tjDestroy(h);
    if (status != 0) throw std::runtime_error("jpeg_maker: the picture could not be written");
    return out;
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
