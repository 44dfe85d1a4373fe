#pragma once
// The UI's font files for tests: the system's DejaVu font written under each name the toolkit
// loads, so that ui::load_fonts finds real fonts below the folder.
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"

namespace qm_test {

inline void write_test_ui_fonts(const temp_folder& folder) {
    std::ifstream in(system_test_font(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* name : {"CinzelDecorative-Bold.ttf", "Cinzel-SemiBold.ttf", "Cinzel-Regular.ttf",
                             "CrimsonPro-Regular.ttf"}) {
        folder.write(std::string("ui/fonts/") + name, bytes);
    }
}

}  // namespace qm_test
