#pragma once
// The UI's font files for tests: the four file names the toolkit loads its eight fonts from, and
// the system's DejaVu font written under each, so that ui::load_fonts finds real fonts below the
// folder.
#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"

namespace qm_test {

inline constexpr std::array<const char*, 4> ui_font_files = {"CinzelDecorative-Bold.ttf", "Cinzel-SemiBold.ttf",
                                                             "Cinzel-Regular.ttf", "CrimsonPro-Regular.ttf"};

inline void write_test_ui_fonts(const temp_folder& folder) {
    std::ifstream in(system_test_font(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* name : ui_font_files) folder.write(std::string("ui/fonts/") + name, bytes);
}

}  // namespace qm_test
