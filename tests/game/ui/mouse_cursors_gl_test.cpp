/*
 * Checks which cursor is shown for a kind number and how often a change is counted. Pictures are
 * written to a temporary folder before load() reads them with the test window; set() then picks a
 * kind, and shown(), current() and changes() tell what came of it. A repeated kind is not counted
 * again.
 */
#include "game/ui/mouse_cursors.hpp"

#include <gtest/gtest.h>

#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

using quillmere::cursor_kind;

class mouse_cursors_test : public qm_test::gl_test {
protected:
    void put(const char* name) {
        // The pictures are all alike, so the tests tell cursors apart by handle and not by looks.
        folder.write(std::string("ui/magic-cursors-pack/24x24px/") + name,
                     quillmere::tools::make_png(24, 24, {255, 255, 255, 255}));
    }
    qm_test::temp_folder folder;
    quillmere::mouse_cursors cursors;
};

TEST_F(mouse_cursors_test, repeats_of_one_kind_reach_the_window_system_once) {
    put("Cursor Default.png");
    put("Cursor Attack Red.png");
    cursors.load(gl().window(), folder.str());
    cursors.set(1);
    cursors.set(1);
    EXPECT_EQ(1u, cursors.changes());
    EXPECT_EQ(cursors.handle(cursor_kind::attack), cursors.shown());
    cursors.set(0);
    cursors.set(1);
    // One change from the first pair of calls, then one to kind 0 and one back to 1.
    EXPECT_EQ(3u, cursors.changes());
    cursors.destroy();
}

TEST_F(mouse_cursors_test, missing_pictures_fall_back_to_the_default) {
    put("Cursor Default.png");
    qm_test::capture_cout out;
    cursors.load(gl().window(), folder.str());
    // One line for each of the three kinds without a picture.
    EXPECT_EQ(3u, out.red_lines());
    EXPECT_NE(std::string::npos, out.text().find("cursors: could not load"));
    ASSERT_TRUE(cursors.any_loaded());
    for (int kind : {2, 3, 1}) {
        cursors.set(kind);
        EXPECT_EQ(cursors.handle(cursor_kind::default_), cursors.shown()) << kind;
    }
    // A number outside the known kinds shows the default cursor, yet current() still gives back
    // the 7 that was asked for.
    cursors.set(7);
    EXPECT_EQ(cursors.handle(cursor_kind::default_), cursors.shown());
    EXPECT_EQ(7, cursors.current());
    cursors.destroy();
}

TEST_F(mouse_cursors_test, without_pictures_the_standard_arrow_stays) {
    folder.write("ui/magic-cursors-pack/24x24px/Cursor Default.png", "not a picture");
    cursors.load(gl().window(), folder.str());
    EXPECT_FALSE(cursors.any_loaded());
    cursors.set(1);
    // With nothing loaded there is no handle to show, and GLFW takes a null cursor as the standard
    // arrow. The change of kind is counted all the same.
    EXPECT_EQ(nullptr, cursors.shown());
    EXPECT_EQ(1u, cursors.changes());
}

TEST_F(mouse_cursors_test, nothing_happens_before_a_window_is_known) {
    // load() was not called, so the request is dropped without being counted.
    cursors.set(2);
    EXPECT_EQ(0u, cursors.changes());
}

}  // namespace
