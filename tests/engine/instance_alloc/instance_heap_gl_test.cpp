// What an instance of a glTF model keeps on the heap, counted with replaced malloc. This folder has
// its own test program, so the replacement touches no other test.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/counting_malloc.hpp"
#include "tools/gltf_maker.hpp"

namespace {

using instance_heap = qm_test::gl_test;

// A level may place 8,192 props of one model. An instance that plays nothing keeps no pose and no
// part object of its own: of the largest honest model (365 nodes, 301 primitives, 60 clips) it
// costs about what its clip list does, where a pose and a part instance each made it some 185 KB
// (1.5 GB for a level of such props).
TEST_F(instance_heap, an_instance_at_rest_keeps_nothing_per_node_or_part) {
    const qm_test::temp_folder folder;
    const std::string path = folder.write("library.glb", quillmere::tools::make_library_model().glb()).string();
    const auto model = std::make_shared<orv::model_gltf>(path);
    ASSERT_EQ(model->skeleton()->joints.size(), 365u);
    ASSERT_EQ(model->primitives().size(), 301u);
    constexpr int count = 200;
    std::vector<std::shared_ptr<orv::gltf_instance_3d>> instances;
    instances.reserve(count);
    const std::size_t before = qm_tools::heap_live.load();
    for (int i = 0; i < count; ++i) instances.push_back(model->make_gltf_instance());
    const auto each = static_cast<std::int64_t>(qm_tools::heap_live.load() - before) / count;
    EXPECT_LT(each, 4096) << "bytes an instance";

    // Playing takes a pose of its own for that instance alone.
    const std::size_t resting = qm_tools::heap_live.load();
    ASSERT_TRUE(instances[0]->animator()->play(model->clip_names().front(), true));
    const auto posed = static_cast<std::int64_t>(qm_tools::heap_live.load() - resting);
    EXPECT_GT(posed, 365 * 64) << "a matrix a joint";
    instances[0]->animator()->stop();
    EXPECT_LT(static_cast<std::int64_t>(qm_tools::heap_live.load() - resting), 1024) << "given up when stopped";
}

}  // namespace
