#pragma once
// JPEG files for tests, seeds and benchmarks: pictures written by libjpeg-turbo (its own
// progressive scan script when asked), and hollow files written marker by marker, whose header
// names any picture and whose scans carry no data at all. A decoder sets up for the whole hollow
// picture and fills it with grey, so a few hundred bytes make it pay what the header names.
#include <cstdint>
#include <string>

namespace quillmere::tools {

enum class jpeg_sampling {
    grey,
    full,          // 4:4:4
    half_across,   // 4:2:2
    half,          // 4:2:0
};

// `rgb` holds width x height pixels of three bytes; quality 90.
std::string encode_jpeg(const std::uint8_t* rgb, int width, int height, jpeg_sampling sampling, bool progressive);

struct hollow_jpeg {
    std::uint16_t width = 8;
    std::uint16_t height = 8;
    int components = 3;         // 1 (grey) or 3 (YCbCr)
    int luma_across = 1;        // the first component's sampling factors: 1 and 1 is 4:4:4, 2 and 2 is 4:2:0
    int luma_down = 1;
    bool progressive = true;    // SOF2; else baseline SOF0
    // Progressive: the DC scan of every component, then AC scans of the first component.
    // Baseline: 1 is one scan of every component; any other number, one scan per component.
    int scans = 1;
};

std::string make_hollow_jpeg(const hollow_jpeg& picture);

}  // namespace quillmere::tools
