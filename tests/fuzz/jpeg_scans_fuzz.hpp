#pragma once
// Fuzz entry point for the count of a JPEG's scans: the engine's decode counts each scan as it
// drives libjpeg's input from one scan to the next. A second decode of the same bytes, with
// libjpeg driving itself, watches every scan libjpeg's input enters through its progress monitor
// (called before each step of input, so before any data of a new scan) and prices it by the
// stated rule; every scan libjpeg decodes must have been counted, at its price, and no file that
// libjpeg reads whole within the limits may be refused for its scans. Seeds come from the JPEG maker.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "engine/render/image.hpp"
#include "engine/render/texture.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tools/jpeg_maker.hpp"

namespace qm_fuzz {

// The textures' limits, and small ones that a few scans of a small picture pass.
inline const orv::image_limits jpeg_scan_limits[] = {
    orv::texture::decode_limits,
    {.max_pixels = std::int64_t{1} << 20,
     .max_scans = 6,
     .max_scan_work = std::int64_t{1} << 20,
     .max_repeated_work = std::int64_t{1} << 18},
};

// What libjpeg's own run over the file met: its scans and what the stated rule prices them at.
struct watched_scans {
    std::int64_t scans = 0;
    std::int64_t work = 0;
    std::int64_t repeated = 0;  // the part of the work spent on bits an earlier scan decoded
    bool past_limits = false;  // it stopped at the first scan past them
    bool finished = false;     // it read the whole file without an error
    std::uint64_t rows_hash = 14695981039346656037u;  // its rows as it made them (FNV-1a)
};

inline void hash_bytes(std::uint64_t& hash, const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
}

struct jpeg_scan_watch {
    struct failure {
        jpeg_error_mgr mgr;
        std::jmp_buf back;
    };
    struct monitor {
        jpeg_progress_mgr mgr;
        jpeg_scan_watch* watch;
    };
    failure error;
    monitor progress;
    const orv::image_limits* limits;
    int scan_entered;
    watched_scans seen;
    // The lowest bit of each coefficient decoded by the scans before, as libjpeg kept it (-1: none).
    int decoded[MAX_COMPONENTS][DCTSIZE2];
};

// The stated rule: each block of the scan's components, rounded up to whole MCUs, at the price of
// the scan's kind (its coding, and sequential, first or refinement) for the block and for each
// coefficient of its band (64 in a sequential frame), and a restart's for each restart interval
// of blocks. Repeated: each coefficient whose bits the scan does not take further than libjpeg's
// own record of the scans before says they went (a first pass over a decoded one, a refinement
// of another bit than the next, a sequential scan of a component scanned before), and the whole
// of a scan with nothing new. `decoded` is then brought to libjpeg's record after the scan.
inline std::int64_t priced_scan(const jpeg_decompress_struct& info, int (&decoded)[MAX_COMPONENTS][DCTSIZE2],
                                std::int64_t& repeated_work) {
    const int first = info.progressive_mode ? std::clamp(info.Ss, 0, 63) : 0;
    const int last = info.progressive_mode ? std::max(std::clamp(info.Se, 0, 63), first) : 63;
    const orv::jpeg_pass pass = !info.progressive_mode ? orv::jpeg_pass::sequential
                                : info.Ah == 0         ? orv::jpeg_pass::first
                                                       : orv::jpeg_pass::refinement;
    const orv::jpeg_scan_price price =
        orv::jpeg_price_of(info.arith_code ? orv::jpeg_coding::arithmetic : orv::jpeg_coding::huffman, pass);
    std::int64_t blocks = 0, work = 0, repeated = 0;
    bool anything_new = false;
    for (int i = 0; i < info.comps_in_scan; ++i) {
        const jpeg_component_info& c = *info.cur_comp_info[i];
        const std::int64_t across = (c.width_in_blocks + c.h_samp_factor - 1) / c.h_samp_factor * c.h_samp_factor;
        const std::int64_t down = (c.height_in_blocks + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
        blocks += across * down;
        for (int k = first; k <= last; ++k) {
            int& was = decoded[c.component_index][k];
            const bool taken_further = pass == orv::jpeg_pass::refinement ? was == info.Ah : was < 0;
            anything_new = anything_new || taken_further;
            work += across * down * price.coefficient;
            if (!taken_further) repeated += across * down * price.coefficient;
            was = info.progressive_mode ? info.coef_bits[c.component_index][k] : 0;
        }
    }
    const std::int64_t restarts = info.restart_interval > 0 ? (blocks + info.restart_interval - 1) / info.restart_interval : 0;
    const std::int64_t passing = blocks * price.block + restarts * orv::jpeg_restart_price;
    repeated_work += repeated + (anything_new ? 0 : passing);
    return work + passing;
}

inline void watch_scan(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    jpeg_scan_watch& watch = *reinterpret_cast<jpeg_scan_watch::monitor*>(common->progress)->watch;
    if (info->input_scan_number == watch.scan_entered) return;
    watch.scan_entered = info->input_scan_number;
    watched_scans& seen = watch.seen;
    ++seen.scans;
    seen.work += priced_scan(*info, watch.decoded, seen.repeated);
    if (seen.scans > watch.limits->max_scans || seen.work > watch.limits->max_scan_work ||
        seen.repeated > watch.limits->max_repeated_work) {
        seen.past_limits = true;
        common->err->error_exit(common);
    }
}

// libjpeg reads every scan on its own (a file of several is read whole before its first row), its
// rows made one at a time into one row's room; any error ends the run. No C++ object lives here.
inline void run_libjpeg_alone(jpeg_decompress_struct& info, jpeg_scan_watch& watch, const std::uint8_t* data,
                              std::size_t size, JSAMPLE* row) {
    if (setjmp(watch.error.back)) return;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    info.progress = &watch.progress.mgr;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, &row, 1) == 1) hash_bytes(watch.seen.rows_hash, row, std::size_t{4} * info.output_width);
    }
    jpeg_finish_decompress(&info);
    watch.seen.finished = true;
}

inline watched_scans watch_libjpeg_alone(const std::uint8_t* data, std::size_t size, const orv::image_limits& limits,
                                         std::int32_t width) {
    jpeg_decompress_struct info{};
    jpeg_scan_watch watch{};
    watch.limits = &limits;
    for (auto& component : watch.decoded) std::fill(std::begin(component), std::end(component), -1);
    watch.progress.mgr.progress_monitor = &watch_scan;
    watch.progress.watch = &watch;
    info.err = jpeg_std_error(&watch.error.mgr);
    watch.error.mgr.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<jpeg_scan_watch::failure*>(c->err)->back, 1);
    };
    watch.error.mgr.output_message = [](j_common_ptr) {};
    std::vector<JSAMPLE> row(std::size_t{4} * static_cast<std::size_t>(width));
    run_libjpeg_alone(info, watch, data, size, row.data());
    jpeg_destroy_decompress(&info);
    return watch.seen;
}

// Four components: libjpeg alone makes inks, the decode RGB.
inline bool is_cmyk(const std::uint8_t* data, std::size_t size) {
    jpeg_scan_watch::failure error{};
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<jpeg_scan_watch::failure*>(c->err)->back, 1); };
    error.mgr.output_message = [](j_common_ptr) {};
    bool four = false;
    if (!setjmp(error.back)) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        four = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.num_components == 4;
    }
    jpeg_destroy_decompress(&info);
    return four;
}

// The first byte picks the limits, the rest is the picture.
inline const char* jpeg_scans_one(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return nullptr;
    const orv::image_limits& limits = jpeg_scan_limits[data[0] % std::size(jpeg_scan_limits)];
    const std::uint8_t* file = data + 1;
    const std::size_t length = size - 1;
    const orv::image_check check = orv::check_image(file, length, limits);
    if (!check.ok() || check.header->format != orv::image_format::jpeg) return nullptr;
    orv::image_problem why = orv::image_problem::none;
    orv::image_header counted;
    const auto picture = orv::decode_image(file, length, limits, false, &why, &counted);
    // What the decoder does is counted block by block as it decodes, with its output pass: a
    // picture decoded is within its plain passes over the largest picture and the work of the
    // scan data it read, and one refused for its work had counted more than that where it
    // stopped.
    if (counted.entropy_bytes > static_cast<std::int64_t>(length)) return "counted more scan data than the file holds";
    const std::int64_t allowed = orv::jpeg_work_allowed(limits, counted.entropy_bytes);
    if (picture && counted.decoded_work > allowed) return "decoded more work than its plain passes and its bytes allow";
    if (!picture && why == orv::image_problem::unbacked_work && counted.decoded_work <= allowed) {
        return "refused for its work, which is within its plain passes and its bytes";
    }
    // libjpeg alone decodes what the decode let through, and the scans before one it refused at
    // its header; past the work it was allowed it is not run, at no cost of its own.
    if (!picture && why == orv::image_problem::unbacked_work) return nullptr;
    const watched_scans seen = watch_libjpeg_alone(file, length, limits, check.header->size.width);
    if (picture) {
        if (seen.past_limits) return "libjpeg decodes scans past the limits that the decode let through";
        // Counting leaves the coefficients as libjpeg decodes them (CMYK is turned into RGB here).
        std::uint64_t ours = watched_scans{}.rows_hash;
        hash_bytes(ours, picture->pixels.data(), picture->pixels.size());
        if (seen.finished && ours != seen.rows_hash && !is_cmyk(file, length)) {
            return "the decoded picture is not the one libjpeg makes";
        }
        if (picture->header.scans != seen.scans) return "the scans counted are not the scans libjpeg decodes";
        if (picture->header.scan_work != seen.work) return "the work counted is not the work of the scans libjpeg decodes";
        if (picture->header.repeated_work != seen.repeated) {
            return "the work counted as repeated is not what libjpeg decodes again";
        }
    } else if ((why == orv::image_problem::too_slow || why == orv::image_problem::too_many_scans) && seen.finished) {
        // A file of one scan is counted with its header; libjpeg alone may fail setting up for it.
        return "refused for scans that libjpeg decodes within the limits";
    }
    return nullptr;
}

inline std::vector<std::string> jpeg_scans_seeds() {
    using namespace quillmere::tools;
    std::vector<std::string> seeds;
    const auto with = [&](char limits, const std::string& file) { seeds.push_back(limits + file); };
    // A refinement repeated to 100 scans, past the textures' budget at 4096 x 2048 and within it
    // at 1024 x 512, there hidden behind segments libjpeg reads past; its 3-scan twin.
    with('\0', make_repeated_refinement_jpeg(4096, 2048, 100));
    const std::string repeated = make_repeated_refinement_jpeg(1024, 512, 100);
    with('\0', with_segment_after_frame(repeated, 0xfe, 0));
    with('\1', with_segment_after_frame(repeated, 0xfe, 1));
    with('\0', with_segment_after_frame(repeated, 0xe1, 0));
    with('\1', with_segment_after_frame(make_repeated_refinement_jpeg(128, 64, 5), 0xee, 1));
    with('\0', make_repeated_refinement_jpeg(1024, 512, 3));
    // Every kind of scan in both codings, written again, with and without a restart after each
    // block; and an arithmetic-coded refinement of every coefficient repeated past the small limits.
    for (const bool arithmetic : {false, true}) {
        for (const jpeg_scan_kind kind : {jpeg_scan_kind::sequential, jpeg_scan_kind::dc_first,
                                          jpeg_scan_kind::dc_refinement, jpeg_scan_kind::ac_first,
                                          jpeg_scan_kind::ac_refinement}) {
            with('\1', make_repeated_scan_jpeg({32, 24, kind, jpeg_coefficients::ones, arithmetic,
                                                fewest_scans(kind) + 2, kind == jpeg_scan_kind::ac_first}));
        }
    }
    with('\1', make_repeated_scan_jpeg({128, 64, jpeg_scan_kind::ac_refinement, jpeg_coefficients::twos, true, 100}));
    // libjpeg's own: progressive in each layout, arithmetic-coded, CMYK; a plain file.
    std::vector<std::uint8_t> rgb(std::size_t{40} * 30 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    for (const jpeg_sampling sampling :
         {jpeg_sampling::grey, jpeg_sampling::full, jpeg_sampling::half_across, jpeg_sampling::half}) {
        with('\0', encode_jpeg(rgb.data(), 40, 30, sampling, true));
    }
    with('\1', encode_jpeg(rgb.data(), 40, 30, jpeg_sampling::half, true));
    with('\1', encode_jpeg(rgb.data(), 40, 30, jpeg_sampling::full, false));
    jpeg_encoding arithmetic;
    arithmetic.progressive = arithmetic.arithmetic = true;
    arithmetic.across[0] = 3;
    with('\0', encode_jpeg(rgb.data(), 40, 30, arithmetic));
    jpeg_encoding cmyk;
    cmyk.colours = jpeg_colours::adobe_ycck;
    cmyk.progressive = true;
    with('\0', encode_jpeg(std::vector<std::uint8_t>(std::size_t{40} * 30 * 4, 60).data(), 40, 30, cmyk));
    // Hollow ones: 500 empty scans over 4096 x 4096 grey, a scan for each component.
    hollow_jpeg j;
    j.width = j.height = 4096;
    j.components = 1;
    j.scans = 500;
    with('\0', make_hollow_jpeg(j));
    j.width = j.height = 256;
    j.components = 3;
    j.progressive = false;
    j.scans = 3;
    with('\1', make_hollow_jpeg(j));
    // One scan past the small limits whose Huffman tables were never defined: refused for its work
    // as its header is read, where libjpeg alone fails as it sets up for the scan.
    j.width = j.height = 1024;
    j.components = 1;
    j.scans = 1;
    std::string undefined_tables = make_hollow_jpeg(j);
    undefined_tables[undefined_tables.find("\xff\xda") + 6] = '\x22';
    with('\1', undefined_tables);
    // Refinements that walk every position of every block on near-certain decisions, for a few
    // bytes: CMYK and 4:4:4, past the small limits' plain passes and within them; a sequential
    // file whose every coefficient is at its widest, cut short, so that it decodes on zeros.
    with('\0', make_walked_refinement_jpeg({512, true}));
    with('\1', make_walked_refinement_jpeg({64, false}));
    with('\0', make_walked_refinement_jpeg({256, false, 8192}));
    const std::string widest = make_repeated_scan_jpeg({512, 512, jpeg_scan_kind::interleaved, jpeg_coefficients::largest, true, 1});
    with('\0', cut_inside_first_scan(widest, 2000));
    // The walks at the largest pictures the textures take (CMYK 4728 x 4728, 4:4:4 5176 x 5176),
    // refused within the budget; a CMYK strip of the widest coefficients whose frame names 4096
    // rows, cut 4,000 bytes in, so that it decodes the rest on zeros, with fill bytes before its end.
    with('\0', make_walked_refinement_jpeg({4728, true}));
    with('\0', make_walked_refinement_jpeg({5176, false}));
    repeated_scan_jpeg strip{4096, 64, jpeg_scan_kind::interleaved, jpeg_coefficients::widest, true, 1};
    strip.cmyk = true;
    const std::string cut = cut_inside_first_scan(with_frame_height(make_repeated_scan_jpeg(strip), 4096), 4000);
    with('\0', cut);
    with('\0', cut.substr(0, cut.size() - 2) + std::string(200, '\xff') + "\xff\xd9");
    // A first pass at Al 1 that writes nothing, over a band an earlier pass filled: what the
    // earlier one wrote stands (the count empties the band while the decoder writes it).
    const std::string filled = make_repeated_scan_jpeg({64, 64, jpeg_scan_kind::ac_first, jpeg_coefficients::mixed, true, 2});
    const std::string empty = make_repeated_scan_jpeg({64, 64, jpeg_scan_kind::ac_refinement, jpeg_coefficients::flat, true, 3});
    with('\0', with_scan_of(filled, empty, 1));
    return seeds;
}

inline const target jpeg_scans_target{"jpeg_scans", jpeg_scans_one, jpeg_scans_seeds};

}  // namespace qm_fuzz
