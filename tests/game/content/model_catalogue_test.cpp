/*
 * Checks the helpers that tell model files by their extension, list them under an asset root, and
 * match a model's clip names to creature actions. The clip choice works from names alone, with no
 * model loaded, so each table row is a plain list of clip names in model order. The listing test
 * is the one that touches the disk, through a temporary folder.
 */
#include "game/content/model_catalogue.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

using quillmere::creature_clips;
using quillmere::resolve_creature_clips;

TEST(model_catalogue, model_paths_are_told_by_extension) {
    // Case is ignored and just the last extension counts, so "a.b.gltf" passes and "bat.glb.txt"
    // does not. The file name needs a stem, which rules out ".glb", and a dot in a folder name
    // does not help.
    for (const char* yes : {"monsters/Bat.GLB", "a.b.gltf", "x.GlTf", "deep/folder/m.glb"})
        EXPECT_TRUE(quillmere::is_model_path(yes)) << yes;
    for (const char* no : {"bat.glb.txt", "model.gl", ".glb", "monsters/.gltf", "glb", "", "folder.glb/.", ".."})
        EXPECT_FALSE(quillmere::is_model_path(no)) << no;
}

TEST(model_catalogue, clip_pick_table) {
    struct row {
        const char* what;
        std::vector<std::string> clips;
        creature_clips expected;
    };
    // Expected names stand in the order idle, hit, death, attack, walk. An empty name means no
    // clip matched; idle can fall back to a walking clip, as in the first two rows but one.
    const std::vector<row> rows = {
        {"containment finds rig-prefixed names",
         {"Armature|Idle", "Armature|Walk"},
         {"Armature|Idle", "", "", "", "Armature|Walk"}},
        {"a rest pose is never the idle clip; a later candidate is",
         {"RestPose_Idle", "Walking"},
         {"Walking", "", "", "", "Walking"}},
        {"attack skips clips with excluded fragments",
         {"Attack_Hit_React", "Punching"},
         {"", "Attack_Hit_React", "", "Punching", ""}},
        {"exact matches beat containment, earlier candidates first",
         {"HitReaction", "Hit", "Dead", "Death_Back", "Run", "Flying_Idle", "Idle"},
         {"Flying_Idle", "Hit", "Dead", "", "Run"}},
        {"containment ignores case and keeps the model's spelling",
         {"DEATH_1", "bite_fast", "gethit", "CRAWL"},
         {"", "gethit", "DEATH_1", "bite_fast", "CRAWL"}},
        {"the first clip in model order wins for one candidate",
         {"Walk_B", "Walk_A"},
         {"Walk_B", "", "", "", "Walk_B"}},
        {"no clips, no names", {}, {}},
    };
    for (const auto& r : rows) {
        const creature_clips got = resolve_creature_clips(r.clips);
        EXPECT_EQ(got.idle_clip, r.expected.idle_clip) << r.what;
        EXPECT_EQ(got.hit_clip, r.expected.hit_clip) << r.what;
        EXPECT_EQ(got.death_clip, r.expected.death_clip) << r.what;
        EXPECT_EQ(got.attack_clip, r.expected.attack_clip) << r.what;
        EXPECT_EQ(got.walk_clip, r.expected.walk_clip) << r.what;
    }
    // An excluded fragment inside a candidate rules out even its exact match.
    EXPECT_EQ(quillmere::pick_clip({"Hit_Reaction", "Strike"}, {"Hit_Reaction", "Strike"}, {"hit_"}), "Strike");
}

// Files of other types are dropped, and so are the models under monsters and props. The result is
// in path order, not in the order of writing.
TEST(model_catalogue, scenery_model_files_are_listed_relative_to_the_root) {
    qm_test::temp_folder dir;
    for (const char* f : {"nature/tree.glb", "nature/deep/Rock.GLTF", "buildings/house.gltf", "buildings/house.bin",
                          "scenery/readme.txt", "creatures/wolf.glb", "monsters/bat.glb", "props/barrel.glb"})
        dir.write(std::string("assets/") + f, "x");
    const std::string root = (dir.path() / "assets").string();
    EXPECT_EQ(quillmere::list_model_files(root),
              (std::vector<std::string>{"buildings/house.gltf", "creatures/wolf.glb", "nature/deep/Rock.GLTF",
                                        "nature/tree.glb"}));
}

}  // namespace
