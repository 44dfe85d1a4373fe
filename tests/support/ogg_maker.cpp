/*
 * Synthesises a sine wave and encodes it in memory: samples go to the Vorbis analyser in chunks,
 * its blocks become packets, and libogg groups those into pages appended to one string. The three
 * header packets have to precede the audio.
 */
#include "tests/support/ogg_maker.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <vorbis/vorbisenc.h>

namespace qm_test {

namespace {

// The page only points into the stream's own buffers, so its bytes are copied out before the next
// call on the stream.
void append_page(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
}

}  // namespace

std::string make_ogg_tone(float seconds, float frequency) {
    constexpr long rate = 22050;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.1f) != 0) {
        vorbis_info_clear(&info);
        throw std::runtime_error("vorbis encoder refused its settings");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    std::string out;
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    // Flushing forces the headers out even on a part-filled page, so that audio starts on a fresh
    // one, as Vorbis in Ogg requires.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) append_page(out, page);

    // Fractions of a sample are dropped: 0.5 s gives 11025, fed as ten chunks of 1024 and one of
    // 785.
    const long total = static_cast<long>(seconds * static_cast<float>(rate));
    constexpr long chunk = 1024;
    bool end = false;
    // Runs until the end-of-stream page is written, not merely until the samples run out, since
    // the encoder still holds some back.
    for (long done = 0; !end;) {
        const long n = std::min(chunk, total - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (long i = 0; i < n; ++i) {
                // Time counts from the start of the tone, not of the chunk, so the wave has no
                // jump between chunks.
                const double t = static_cast<double>(done + i) / rate;
                buffer[0][i] = static_cast<float>(0.3 * std::sin(2.0 * 3.14159265358979 * frequency * t));
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        } else {
            vorbis_analysis_wrote(&dsp, 0);  // end of stream
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is passed here because the bitrate manager hands them out below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    append_page(out, page);
                    if (ogg_page_eos(&page) != 0) end = true;
                }
            }
        }
    }
    // The block goes before the analyser state it belongs to, and the info last because that state
    // refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace qm_test
