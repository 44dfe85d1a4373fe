#pragma once
// Real fonts no one here wrote, from Debian's packages (scripts/setup installs them): the largest
// honest files the font check and the atlas must take whole as the UI's body font.
#include <array>
#include <ostream>

namespace qm_test {

struct real_font {
    const char* name;
    const char* path;
    const char* package;
};

inline constexpr std::array<real_font, 5> real_fonts{{
    {"FreeSerif", "/usr/share/fonts/truetype/freefont/FreeSerif.ttf", "fonts-freefont-ttf"},
    {"FreeSansBold", "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf", "fonts-freefont-ttf"},
    {"DejaVuSansBold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"},
    {"DejaVuSerifCondensed", "/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed.ttf", "fonts-dejavu-extra"},
    {"DejaVuSerifCondensedItalic", "/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed-Italic.ttf",
     "fonts-dejavu-extra"},
}};

// Named in a test's output by its name.
inline void PrintTo(const real_font& font, std::ostream* out) { *out << font.name; }

// The fallbacks the build copies beside the UI's fonts.
inline constexpr const char* fallback_fonts_folder = "/usr/share/fonts/truetype/dejavu/";

}  // namespace qm_test
