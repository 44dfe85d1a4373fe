#pragma once
// JPEG files for tests, seeds and benchmarks: pictures written by libjpeg-turbo's compressor (its
// own progressive scan script when asked, any sampling factors, CMYK as image editors write it,
// arithmetic coding), and hollow files written marker by marker, whose header names any picture
// and whose scans carry no data at all. A decoder sets up for the whole hollow picture and fills
// it with grey, so a few hundred bytes make it pay what the header names.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmere::tools {

enum class jpeg_sampling {
    grey,
    full,          // 4:4:4
    half_across,   // 4:2:2
    half,          // 4:2:0
};

// `rgb` holds width x height pixels of three bytes; quality 90.
std::string encode_jpeg(const std::uint8_t* rgb, int width, int height, jpeg_sampling sampling, bool progressive);

enum class jpeg_colours {
    grey,        // one component, from one byte a pixel
    ycbcr,       // three, from RGB
    adobe_cmyk,  // four, from CMYK inks (0 is none), stored inverted behind an Adobe marker as image editors do
    adobe_ycck,  // the same inks, stored as YCCK
    plain_cmyk,  // four, the inks stored as they are, with no Adobe marker
};

// Scan scripts of many scans, as a custom script for libjpeg's compressor writes them (for three
// components): 61 scans of successive approximation (the DC at Al 6 and its 6 refinements; each
// component's AC in three bands, each at Al 5 and its 5 refinements), and 100 of spectral
// selection (the DC, then each component's AC in 33 bands of one or two coefficients). The deep
// one takes every bit apart, for any number of components: the DC at Al 5 and its 5
// refinements, then each component's AC at Al 10 and its 10 refinements (17 scans for grey, 39
// for colour).
enum class jpeg_script { none, successive_approximation, spectral_selection, deep_approximation };

struct jpeg_encoding {
    jpeg_colours colours = jpeg_colours::ycbcr;
    // Each component's sampling factors; the first component's are the luma's, 1 a side for the
    // rest unless given.
    std::array<int, 4> across = {1, 1, 1, 1};
    std::array<int, 4> down = {1, 1, 1, 1};
    bool progressive = false;  // libjpeg's own scan script
    jpeg_script script = jpeg_script::none;  // else this one
    bool arithmetic = false;
    int quality = 90;
    int restart_interval = 0;  // a restart marker after every this many MCUs (0: none)
};

// `samples` holds width x height pixels of one byte a component (grey, RGB or CMYK inks).
std::string encode_jpeg(const std::uint8_t* samples, int width, int height, const jpeg_encoding& how);

// One flat grey picture, progressive and arithmetic-coded in `scans` scans: the DC, the AC band
// at half precision, then its refinement written again and again. Each repeat costs the decoder
// a pass over every coefficient of every block and the file a few bytes; 3 scans is the honest
// twin.
std::string make_repeated_refinement_jpeg(int width, int height, int scans);

// The kinds of scan a decoder meets, each costing it differently a block and a coefficient.
enum class jpeg_scan_kind {
    dc_first,         // progressive: the DC of every block at full precision
    dc_refinement,    // progressive: the DC's last bit, after a first scan at half precision
    ac_first,         // progressive: the whole AC band at full precision, after the DC
    ac_refinement,    // progressive: the AC band's last bit, after a first scan at half precision
    sequential,       // a sequential file's scan of one component of three, all 64 coefficients
    interleaved,      // a plain file's one scan of all three components, as most JPEGs are
};

// What every block of a made picture holds, its coefficients written as they are (a
// quantisation table of ones).
enum class jpeg_coefficients {
    flat,     // nothing but a DC of 0: the cheapest blocks
    ones,     // every AC coefficient +1 or -1, the DC alternating between +8 and -8
    twos,     // every AC coefficient +2 or -2: non-zero at half precision, its last bit 0
    largest,  // every AC coefficient +1023 or -1023 (the most bits a value), the DC alternating +-1016
    mixed,    // every AC coefficient non-zero, of random magnitude up to 1023 and sign; the DC random
    widest,   // the same up to 16383, past what an 8-bit picture makes: only arithmetic coding takes it
    steady,   // every AC coefficient +16383, the DC 0: arithmetic coding's most decisions at next to no bits
};

// A picture whose one kind of scan is written again and again after the scans it needs before
// it, `scans` scans in all: what each repeat of that kind costs a decoder.
struct repeated_scan_jpeg {
    int width = 8;
    int height = 8;
    jpeg_scan_kind kind = jpeg_scan_kind::ac_refinement;
    jpeg_coefficients coefficients = jpeg_coefficients::flat;
    bool arithmetic = false;
    int scans = 3;
    bool restart_every_block = false;  // a restart marker after every MCU of every scan
    int restart_interval = 0;          // else one after every this many MCUs (0: none)
    bool cmyk = false;                 // interleaved: four components (CMYK) rather than three
};

std::string make_repeated_scan_jpeg(const repeated_scan_jpeg& picture);

// A progressive picture whose every block holds one coefficient, the last of the band, and
// nothing else: the DC of every component at Al `low_bit`, then each component's AC band at
// `low_bit` followed by a refinement of each lower bit, then the DC's (55 scans for CMYK at 10,
// the most libjpeg's compressor writes). Arithmetic-coded, once that coefficient is non-zero a
// refinement walks every position up to it in every block on near-certain decisions, for a few
// bytes or none.
struct walked_refinement_jpeg {
    int side = 8;
    bool cmyk = true;  // else YCbCr
    int last_coefficient = 1024;
    int low_bit = 10;
    bool arithmetic = true;
};

std::string make_walked_refinement_jpeg(const walked_refinement_jpeg& picture);

// `file` with scan `index` (from 0) of `other` put in before its end: a pass the file's own
// script never makes, taken from a file of the same coding and components.
std::string with_scan_of(const std::string& file, const std::string& other, std::size_t index);

// `file` cut `bytes` into its first scan's data and ended there (an EOI): libjpeg decodes the
// rest of the scan on zeros, as arithmetic coding does past a scan's data.
std::string cut_inside_first_scan(const std::string& file, std::size_t bytes);
// The fewest scans such a picture holds: those its kind needs before it, and one of it.
int fewest_scans(jpeg_scan_kind kind);

// `file` whose frame header names `height` rows: a file of fewer rows made to name more, whose
// decoder takes the rows past its data as zeros.
std::string with_frame_height(const std::string& file, std::uint16_t height);

// `file` with COM segments of `bytes` in all right after its SOI, which a decoder only skips.
std::string with_comments_after_start(const std::string& file, std::size_t bytes);

// `file` with a segment of `marker` (COM, or an APPn) right after its frame header, whose length
// field is `length`: 0 or 1 is shorter than the field itself, which libjpeg reads as an empty
// segment and goes on from the next byte.
std::string with_segment_after_frame(const std::string& file, std::uint8_t marker, std::uint16_t length);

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

// libjpeg's own decode of `file`, nothing else counted or checked, as its djpeg writes it (four
// bytes a pixel here): what decoders are held to. Empty for CMYK (which libjpeg gives as inks)
// or on error.
std::vector<std::uint8_t> libjpeg_rgba(const std::string& file);

}  // namespace quillmere::tools
