#include "tests/fuzz/font_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::font_atlas_target)

// The font rasteriser ImGui's atlas build calls, compiled here from the system's own header with
// the sanitizers, so that a read it makes outside the font is caught where it happens. These
// definitions stand in for the shared library's; like them they pack with the library's
// rectangle packer, which ImGui calls too.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#endif
#include <stb_rect_pack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
