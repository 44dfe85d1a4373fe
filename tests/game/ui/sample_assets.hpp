#pragma once
// The sample content written to a temporary folder, with the default shader: what the tests
// that dress heroes on a stage start from. Needs a current GL context.
#include <memory>
#include <string>

#include "tests/support/temp_folder.hpp"
#include "tools/render_fixtures.hpp"
#include "tools/sample_content.hpp"

namespace qm_test {

struct sample_assets {
    sample_assets() {
        for (const auto& [path, bytes] : quillmere::tools::make_sample_content()) root.write(path, bytes);
    }

    std::shared_ptr<orv::shader> default_shader() const {
        return qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                          std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl");
    }

    temp_folder root;
    std::string assets = root.str() + "/assets";
    std::string levels = root.str() + "/levels";
};

}  // namespace qm_test
