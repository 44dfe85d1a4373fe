// The HUD without GL: its 2D layer through a recording canvas, its ImGui layer in the headless
// harness.
#include "game/ui/hud.hpp"

#include <cmath>
#include <optional>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "engine/scene/camera.hpp"
#include "game/content/items.hpp"
#include "game/content/skills.hpp"
#include "game/ui/theme.hpp"
#include "game/world/inventory.hpp"
#include "game/world/monster.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "tests/game/ui/hud_fixtures.hpp"
#include "tests/game/ui/recording_canvas.hpp"
#include "tests/game/world/test_unit.hpp"
#include "tests/game/world/unit_models.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_fonts.hpp"

namespace {

using namespace quillmere;
using qm_test::effect;
using qm_test::recorded_shape;

// Literal positions in the tests follow from this size. The action bar is 458 wide, for example,
// so it starts at (1280 - 458) / 2 = 411; changing the size means working them out again.
constexpr glm::vec2 screen{1280.0f, 800.0f};
const glm::vec4 slot_grey{0.16f, 0.16f, 0.2f, 0.85f};
const glm::vec4 black_line{0.0f, 0.0f, 0.0f, 0.9f};
// Some checks find this outline by exact equality, so it has to match the HUD's colour to the last
// bit.
const glm::vec4 gold_line{1.0f, 0.95f, 0.4f, 1.0f};

// Compares the four components with a small tolerance, for colours that come out of arithmetic; a
// failure names both the part and the component.
void expect_colour(const glm::vec4& got, const glm::vec4& want, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " component " << i;
}

// Gives each test a fresh HUD that draws into a recording canvas instead of the GPU. A test puts
// the HUD in some state, calls one drawing method and then reads the recorded shapes in the order
// they were drawn, so the order of drawing is part of what is checked.
class hud_test : public ::testing::Test {
protected:
    void SetUp() override {
        canvas = std::make_shared<qm_test::recording_canvas>();
        // The canvas is shared with the HUD, so the test reads the very list the HUD writes to.
        the_hud = std::make_unique<hud>(canvas);
    }

    std::shared_ptr<player> make_hero() {
        unit_models::log_catcher quiet;
        const auto model = models.humanoid("hero.glb", unit_models::hero_clips());
        // The class record goes in by address. It is a member of the fixture, so it outlives the
        // heroes that test bodies hold as locals.
        return std::make_shared<player>(character_class_id::warrior, model, faction::humans, &record);
    }

    std::shared_ptr<monster> make_monster(const std::string& name, std::int32_t level, bool elite,
                                          const glm::vec3& where = glm::vec3(0.0f)) {
        unit_models::log_catcher quiet;
        const auto model = models.humanoid("beast.glb", unit_models::hero_clips());
        auto made = std::make_shared<monster>(name, model, where, 100.0f, 1.0f,
                                              creature_clips{"Idle", "Hit", "Death", "Attack", "Walk"});
        // Level and elite rank are set after construction, since the arguments above carry
        // neither.
        made->set_level_and_elite(level, elite);
        return made;
    }

    unit_models::model_folder models;
    character_class record = unit_models::test_class();
    std::shared_ptr<qm_test::recording_canvas> canvas;
    std::unique_ptr<hud> the_hud;
};

// --- the bar primitive ---

TEST_F(hud_test, bar_draws_one_glossy_strip_per_pixel_row_and_an_end_edge) {
    // The expected red channel below is worked out from a base of 0.8, so it depends on this
    // colour.
    const glm::vec4 red = hud_colours::health_red;
    the_hud->draw_bar({10, 20}, {100, 20}, 0.5f, red);
    const auto& s = canvas->shapes;
    // background, shade, 18 strips, edge, outline, rim
    ASSERT_EQ(s.size(), 23u);
    expect_colour(s[0].colour, {0.03f, 0.025f, 0.02f, 0.85f}, "background");
    // The shade covers the top 22 % of the bar: 0.22 * 20 = 4.4.
    EXPECT_EQ(s[1].size, glm::vec2(100, 4.4f));
    float brightest = 0.0f;
    int brightest_row = -1;
    for (int i = 0; i < 18; ++i) {
        // The first two shapes are background and shade, so strip i is shape 2 + i. A border of
        // one pixel leaves 18 rows from y = 21, and half of the inner width of 98 gives strips 49
        // wide.
        const recorded_shape& strip = s[2 + static_cast<std::size_t>(i)];
        EXPECT_NEAR(strip.position.x, 11.0f, 1e-5f);
        EXPECT_NEAR(strip.position.y, 21.0f + static_cast<float>(i), 1e-4f);
        EXPECT_NEAR(strip.size.x, 49.0f, 1e-4f);
        // Strips are 1.5 high but one pixel apart, so each overlaps the next and no gap can show
        // between rows.
        EXPECT_NEAR(strip.size.y, 1.5f, 1e-4f);
        EXPECT_EQ(strip.colour.a, 1.0f);
        // t is the middle of the row as a part of the inner height: 0.028 for the first row, 0.972
        // for the last.
        const float t = (static_cast<float>(i) + 0.5f) / 18.0f;
        // The gloss is a bell curve around t = 0.22 that mixes in at most 42 % white. The base
        // colour meanwhile darkens evenly downwards. For row 3, t is 0.194 and hl about 0.409, so
        // red is 0.8 * 0.943 * 0.591 + 0.409, about 0.855.
        const float hl = 0.42f * std::exp(-std::pow((t - 0.22f) / 0.16f, 2.0f));
        EXPECT_NEAR(strip.colour.r, std::clamp(0.8f * (1.05f - 0.55f * t) * (1 - hl) + hl, 0.0f, 1.0f), 1e-5f);
        // Green is compared because red starts much higher, so the white gloss shows more clearly
        // in green.
        if (strip.colour.g > brightest) {
            brightest = strip.colour.g;
            brightest_row = i;
        }
    }
    // The gloss sits near the top; the bottom is darker than the top.
    EXPECT_EQ(brightest_row, 3);
    EXPECT_LT(s[19].colour.r, s[2].colour.r);
    // The edge is the last pixel column of the fill: 11 + 49 - 1 = 59. It lies on top of the
    // strips, so it must be drawn after them.
    EXPECT_EQ(s[20].position, glm::vec2(59, 21));
    EXPECT_EQ(s[20].size, glm::vec2(1, 18));
    expect_colour(s[20].colour, {1, 1, 1, 0.3f}, "edge");
    EXPECT_EQ(s[21].kind, "outline");
    // The rim is the bottom row, 20 + 20 - 1 = 39, and starts one pixel in from either side.
    EXPECT_EQ(s[22].position, glm::vec2(11, 39));
    EXPECT_EQ(s[22].size, glm::vec2(98, 1));
}

TEST_F(hud_test, bar_edge_cases) {
    struct bar_case {
        const char* name;
        glm::vec2 size;
        float fraction;
        std::size_t shapes;
    };
    // The frame alone is four shapes: background, shade, outline and rim. A full bar adds 18
    // strips, which makes 22; a partly filled one adds the end edge as well. At height 2 the
    // border leaves no inner rows, while 2.6 leaves 0.6 of a row, which is rounded up to one
    // strip: 4 + 1 + 1 = 6.
    for (const bar_case& c : {bar_case{"full: no end edge", {100, 20}, 1.0f, 22},
                              bar_case{"above full is full", {100, 20}, 3.0f, 22},
                              bar_case{"empty: frame only", {100, 20}, 0.0f, 4},
                              bar_case{"negative is empty", {100, 20}, -2.0f, 4},
                              bar_case{"not a number is empty", {100, 20}, std::nanf(""), 4},
                              bar_case{"two pixels high: no fill", {100, 2}, 0.5f, 4},
                              bar_case{"half a pixel row still one strip", {100, 2.6f}, 0.5f, 6}}) {
        // draw_bar does not begin a new pass, so shapes would pile up from case to case without
        // this.
        canvas->shapes.clear();
        the_hud->draw_bar({0, 0}, c.size, c.fraction, hud_colours::mana_blue);
        EXPECT_EQ(canvas->shapes.size(), c.shapes) << c.name;
    }
}

// --- unit frames ---

TEST(hud_scale, unit_frame_scale_clamps) {
    struct scale_case {
        float distance;
        float scale;
    };
    // The scale is 28 / distance, held between 0.45 and 1. A distance of 56 gives 0.5, while 100
    // would give 0.28 and is raised to 0.45. Zero and not-a-number must come out as full size
    // rather than spread into the frame's geometry.
    for (const scale_case& c : {scale_case{0.0f, 1.0f}, scale_case{0.5f, 1.0f}, scale_case{1.0f, 1.0f},
                                scale_case{28.0f, 1.0f}, scale_case{56.0f, 0.5f}, scale_case{100.0f, 0.45f},
                                scale_case{5000.0f, 0.45f}, scale_case{std::nanf(""), 1.0f}}) {
        EXPECT_FLOAT_EQ(unit_frame_scale(c.distance), c.scale) << c.distance;
    }
}

TEST_F(hud_test, unit_frames_by_distance_kind_and_target) {
    auto hero = make_hero();
    hero->set_position({0, 0, 0});
    auto camera = std::make_shared<orv::camera>();
    camera->set_position({0, 0, 0});
    world units;
    // The units stand 2 below the camera, so even this one, half a unit ahead, is about 2.1 away
    // and gets a full-size frame.
    auto near_player = std::make_shared<qm_test::test_unit>("Near", faction::humans, 100.0f, glm::vec3(0, -2, -0.5f));
    auto far_player = std::make_shared<qm_test::test_unit>("Far", faction::humans, 100.0f, glm::vec3(0, -2, -70));
    auto far_foe = make_monster("beast", 3, false, {0, -2, -100});
    // One harmful and one beneficial effect, so that the pip count shows whether beneficial ones
    // are left out.
    far_player->statuses().add(effect(status_kind::stunned, 0, 5, "stun"));
    far_player->statuses().add(effect(status_kind::might, 0, 5, "might"));
    units.add(near_player);
    units.add(far_player);
    units.add(far_foe);

    // Untargeted, the player 70 from the hero gets no frame; the monster 100 away does.
    canvas->begin(screen);
    the_hud->draw_unit_frames(screen, units, camera.get(), nullptr, *hero);
    std::vector<recorded_shape> backgrounds;
    for (const auto& s : canvas->shapes) {
        // This background is drawn once for each bar, so counting it counts the frames.
        if (s.kind == "fill" && s.colour == glm::vec4(0.03f, 0.025f, 0.02f, 0.85f)) backgrounds.push_back(s);
    }
    ASSERT_EQ(backgrounds.size(), 2u);
    // Full size is 64 by 8. The far monster is at the smallest scale, 0.45, which gives 28.8 by
    // 3.6. The check also relies on frames coming in the order the units were added.
    EXPECT_FLOAT_EQ(backgrounds[0].size.x, 64.0f);
    EXPECT_FLOAT_EQ(backgrounds[0].size.y, 8.0f);
    EXPECT_NEAR(backgrounds[1].size.x, 28.8f, 1e-4f);
    EXPECT_NEAR(backgrounds[1].size.y, 3.6f, 1e-4f);

    // Targeted, it gets its frame, one pip for its one harmful effect and the gold ring.
    canvas->begin(screen);
    the_hud->draw_unit_frames(screen, units, camera.get(), far_player.get(), *hero);
    int bars = 0;
    int gold = 0;
    int pips = 0;
    for (const auto& s : canvas->shapes) {
        if (s.kind == "fill" && s.colour == glm::vec4(0.03f, 0.025f, 0.02f, 0.85f)) ++bars;
        if (s.kind == "outline" && s.colour == gold_line) {
            ++gold;
            EXPECT_EQ(s.thickness, 2.0f);
        }
        // A pip is 16 at full scale. At distance 70 the scale is 28 / 70 = 0.4, which would make
        // it 6.4, so the lower limit of 10 applies and the comparison is against a 10 by 10
        // square.
        if (s.kind == "fill" && s.size == glm::vec2(16.0f * 0.4f < 10.0f ? 10.0f : 0.0f)) ++pips;
    }
    EXPECT_EQ(bars, 3);
    EXPECT_EQ(gold, 1);
    EXPECT_EQ(pips, 1);

    // Beyond the monster distance the monster goes; no camera draws nothing.
    the_hud->set_draw_distances(50.0f, 160.0f);
    canvas->begin(screen);
    the_hud->draw_unit_frames(screen, units, camera.get(), nullptr, *hero);
    bars = 0;
    for (const auto& s : canvas->shapes) bars += s.colour == glm::vec4(0.03f, 0.025f, 0.02f, 0.85f);
    EXPECT_EQ(bars, 1);
    canvas->begin(screen);
    the_hud->draw_unit_frames(screen, units, nullptr, nullptr, *hero);
    // Without a camera there is nothing to project positions with, so the call has to return
    // before drawing.
    EXPECT_TRUE(canvas->shapes.empty());
}

// --- target frame and band colours ---

TEST(hud_bands, band_colours) {
    // Bands 0 to 4 have their own colours; a number outside them, above or below, falls back to
    // white.
    const std::vector<std::pair<std::int32_t, glm::vec4>> bands = {
        {0, {0.62f, 0.62f, 0.62f, 1}}, {1, {0.4f, 0.9f, 0.4f, 1}},  {2, {1, 0.92f, 0.35f, 1}},
        {3, {1, 0.58f, 0.18f, 1}},    {4, {1, 0.25f, 0.2f, 1}},    {5, {1, 1, 1, 1}},
        {-1, {1, 1, 1, 1}}};
    for (const auto& [band, colour] : bands) expect_colour(target_band_colour(band), colour, "band");
}

TEST_F(hud_test, target_frame_fills_the_readout_fields) {
    auto hero = make_hero();
    // The band compares the target's level with the hero's, so this has to come before the frame
    // is drawn: 7 against 5 is two levels above, band 2.
    the_hud->set_level_progress(5, 0, 100);
    auto foe = make_monster("Old Boar", 7, true);
    canvas->begin(screen);
    // Besides drawing, this call stores the target's name, level, band and elite mark, which
    // draw_target_readout prints later in the ImGui pass.
    the_hud->draw_target_frame(screen, *hero, foe.get());
    EXPECT_EQ(the_hud->target_name(), "Old Boar");
    EXPECT_EQ(the_hud->target_level(), 7);
    EXPECT_EQ(the_hud->target_band(), 2);
    EXPECT_TRUE(the_hud->target_elite());
    ASSERT_FALSE(canvas->shapes.empty());
    // The frame starts 140 left of the centre: 640 - 140 = 500.
    EXPECT_EQ(canvas->shapes[0].position, glm::vec2(500, 18));

    // Yourself as target clears everything and draws nothing.
    canvas->begin(screen);
    // Starting from the monster's values matters here: it shows that old fields are wiped and not
    // just left alone.
    the_hud->draw_target_frame(screen, *hero, hero.get());
    EXPECT_TRUE(the_hud->target_name().empty());
    EXPECT_EQ(the_hud->target_level(), 0);
    EXPECT_FALSE(the_hud->target_elite());
    EXPECT_TRUE(canvas->shapes.empty());

    // A level-0 monster or any other unit leaves level 0.
    qm_test::test_unit other("Someone", faction::humans);
    the_hud->draw_target_frame(screen, *hero, &other);
    EXPECT_EQ(the_hud->target_name(), "Someone");
    EXPECT_EQ(the_hud->target_level(), 0);
}

// --- the whole 2D pass ---

TEST_F(hud_test, frame_order_experience_bar_and_crosshair) {
    auto hero = make_hero();
    world units;
    // Counts exact colour matches in what is recorded at the moment of the call, so the same
    // helper serves after each draw.
    const auto count_colour = [&](const glm::vec4& colour) {
        int n = 0;
        for (const auto& s : canvas->shapes) n += s.colour == colour;
        return n;
    };
    const glm::vec4 crosshair{1.0f, 0.95f, 0.4f, 0.8f};

    // A need of 0 leaves no fraction to work out, so the experience bar is left out instead of
    // dividing by zero.
    the_hud->set_level_progress(3, 50, 0);
    // An aimed slot of -1 means no spell is being aimed, which also keeps the crosshair away.
    the_hud->draw(screen, *hero, units, nullptr, nullptr, -1);
    EXPECT_EQ(canvas->begun, 1);
    EXPECT_EQ(canvas->ended, 1);
    EXPECT_EQ(count_colour(crosshair), 0);
    EXPECT_TRUE(canvas->within({411, 782}, {458, 7}).empty()) << "no experience bar without a need";
    const auto panel = std::find_if(canvas->shapes.begin(), canvas->shapes.end(),
                                    [](const recorded_shape& s) { return s.kind == "rounded"; });
    ASSERT_NE(panel, canvas->shapes.end());
    // The panel reaches 6 pixels past the slots on both sides: 458 + 12 = 470. With the experience
    // bar it grows from 82 to 95, room for the 7-pixel bar and a 6-pixel gap.
    EXPECT_EQ(panel->size, glm::vec2(470, 82));

    the_hud->set_level_progress(3, 500, 100);
    // 500 of 100 is five times the need; the bar must stop at full.
    the_hud->draw(screen, *hero, units, nullptr, nullptr, 0);
    EXPECT_EQ(count_colour(crosshair), 2);
    // A zero-size area picks out shapes by where they start, so the first one is the bar's own
    // background, 458 wide. The larger area below also takes in whatever starts further inside the
    // bar.
    const auto xp = canvas->within({411, 782}, {0, 0});
    ASSERT_FALSE(xp.empty());
    EXPECT_EQ(xp[0].size, glm::vec2(458, 7));
    // More experience than needed fills the bar: no end edge.
    int edges = 0;
    // The white end edge is drawn just for a partly filled bar, so finding none proves the fill
    // was held at 1.
    for (const auto& s : canvas->within({411, 782}, {458, 7})) edges += s.colour == glm::vec4(1, 1, 1, 0.3f);
    EXPECT_EQ(edges, 0);
    const auto rounded = std::find_if(canvas->shapes.begin(), canvas->shapes.end(),
                                      [](const recorded_shape& s) { return s.kind == "rounded"; });
    EXPECT_EQ(rounded->size, glm::vec2(470, 95));
}

// --- action bar ---

TEST_F(hud_test, slot_geometry) {
    // Eight slots of 52 at steps of 58 span 7 * 58 + 52 = 458, centred from x = 411. Their top is
    // 76 above the bottom edge.
    EXPECT_EQ(hud::bar_slot_position(screen, 0), glm::vec2(411, 724));
    EXPECT_EQ(hud::bar_slot_position(screen, 7), glm::vec2(411 + 7 * 58, 724));
    EXPECT_EQ(hud::bar_slot_size(), glm::vec2(52, 52));
}

TEST_F(hud_test, action_bar_slot_cases) {
    qm_test::temp_folder root;
    root.write("skills/skills.json", R"({"skills": [{"id": "bolt", "name": "Bolt"}, {"id": "mend", "name": "Mend"},
                                                  {"id": "shot", "name": "Shot"}]})");
    load_skills(root.str());
    item_catalogue().clear();
    item_definition potion;
    potion.id = "potion";
    potion.name = "Potion";
    potion.drink.health = 0.5f;
    item_definition stone;
    stone.id = "stone";
    stone.name = "Stone";
    item_catalogue() = {potion, stone};

    const glm::vec3 blue{0.2f, 0.4f, 0.6f};
    spell bolt;
    // Spell and skill have different names on purpose, so the label tells which of the two it came
    // from.
    bolt.name = "Bolt spell";
    bolt.colour = blue;
    spell mend = bolt;
    mend.name = "Mend spell";
    mend.effect = spell_effect::healing;
    mend.targeting = spell_targeting::ground_area;
    spell dear = bolt;
    // Far more than the 100 mana the hero gets below, so the slot cannot be paid for.
    dear.mana_cost = 1e6f;
    spell shot = bolt;
    shot.needs_arrow = true;

    inventory bag;
    // The bag is not empty, yet the shot must still count as having no arrow.
    bag.add("arrow", 3, 1);  // upgraded arrows do not count

    // One row sets up slot 0 and says what must be drawn there. The letters group the rows by what
    // fills the slot: A a skill with its spell, B a skill whose spell is missing, C a spell with
    // no entry, D an item, E nothing that can be found.
    struct slot_case {
        const char* name;
        std::string entry;
        std::optional<spell> cast;
        // Index of the slot being aimed; -1 means none, and an index past the eight slots must act
        // the same way.
        std::int32_t aimed;
        const inventory* items;
        glm::vec4 fill;
        std::string label;
        // Kept apart from the shade because they can differ: a skill without its spell is unusable
        // but is not shaded.
        bool usable;
        bool shaded;                      // the unusable shade
        // No value means no fraction fill is drawn at all, which is not the same as a fill of 0.
        // Spell slots expect 0 although the HUD's shared cooldown is 0.25; that one shows on the
        // drink.
        std::optional<float> band;        // fraction fill
        // 3 goes with the gold line of an aimed slot and 2 with the black one. Being aimed counts
        // just for a slot holding a spell, so the skill, drink and unknown rows with aimed 0 stay
        // at 2.
        float outline;                    // thickness of the last outline
        bool ground_ring;
    };
    const glm::vec4 blue_fill{blue, 0.85f};
    const std::vector<slot_case> cases = {
        {"A: skill and spell", "bolt", bolt, -1, nullptr, blue_fill, "Bolt spell", true, false, 0.0f, 2, false},
        {"A: healing ground spell aimed", "mend", mend, 0, nullptr, {blue, 0.55f}, "Mend spell", true, false, 0.0f, 3,
         true},
        {"A: too dear", "bolt", dear, -1, nullptr, blue_fill, "Bolt spell", false, true, 0.0f, 2, false},
        {"A: no plain arrows", "shot", shot, -1, &bag, blue_fill, "Bolt spell", false, true, 0.0f, 2, false},
        {"A: arrows unchecked without a bag", "shot", shot, -1, nullptr, blue_fill, "Bolt spell", true, false, 0.0f,
         2, false},
        {"A: aimed index out of range", "bolt", bolt, 8, nullptr, blue_fill, "Bolt spell", true, false, 0.0f, 2,
         false},
        {"B: skill without spell, aimed", "bolt", std::nullopt, 0, nullptr, slot_grey, "Bolt", false, false,
         std::nullopt, 2, false},
        {"C: spell without skill", "", bolt, -1, nullptr, blue_fill, "Bolt spell", true, false, 0.0f, 2, false},
        {"D: drink", "potion", std::nullopt, 0, nullptr, slot_grey, "Potion", true, false, 0.25f, 2, false},
        {"D: not a drink", "stone", std::nullopt, -1, nullptr, slot_grey, "Stone", true, false, std::nullopt, 2,
         false},
        {"E: unknown id", "nothing", std::nullopt, 0, nullptr, slot_grey, "", true, false, std::nullopt, 2, false},
        {"E: empty", "", std::nullopt, -1, nullptr, slot_grey, "", true, false, std::nullopt, 2, false},
    };
    auto hero = make_hero();
    // Mana is full, so the cost of 1e6 is what makes the dear spell unusable.
    hero->set_max_mana(100.0f);
    hero->set_mana(100.0f);
    const glm::vec2 slot = hud::bar_slot_position(screen, 0);
    for (const slot_case& c : cases) {
        std::vector<std::string> entries(32);
        entries[0] = c.entry;
        the_hud->set_bar(entries, nullptr);
        the_hud->set_bar_key_labels({"1", "2"});
        the_hud->set_inventory(c.items);
        the_hud->set_cooldown_fraction(0.25f);
        if (c.cast) {
            hero->cast_bar().set_slot(0, *c.cast);
        } else {
            // The hero is shared by all rows, so a spell from the row before would stay in the
            // slot and turn a B, D or E row into another case.
            hero->cast_bar().clear_slot(0);
        }
        canvas->begin(screen);
        the_hud->draw_action_bar(screen, *hero, c.aimed);
        const auto shapes = canvas->within(slot, {0, 0});
        ASSERT_GE(shapes.size(), 2u) << c.name;
        // The slot's fill comes first and its outline last, so the outline stays visible over
        // shade and cooldown. The checks on front and back depend on that order.
        EXPECT_EQ(shapes.front().kind, "fill") << c.name;
        expect_colour(shapes.front().colour, c.fill, c.name);
        bool shaded = false;
        std::optional<float> band;
        for (const auto& s : shapes) {
            if (s.kind == "fill" && s.colour == glm::vec4(0, 0, 0.05f, 0.62f)) shaded = true;
            if (s.kind == "fraction") band = s.fraction;
        }
        EXPECT_EQ(shaded, c.shaded) << c.name;
        EXPECT_EQ(band.has_value(), c.band.has_value()) << c.name;
        if (band && c.band) {
            EXPECT_FLOAT_EQ(*band, *c.band) << c.name;
        }
        EXPECT_EQ(shapes.back().kind, "outline") << c.name;
        EXPECT_EQ(shapes.back().thickness, c.outline) << c.name;
        expect_colour(shapes.back().colour, c.outline == 3 ? gold_line : black_line, c.name);
        // The ground marker is inset 8 pixels from the slot's corner, so something starting
        // exactly there means it was drawn.
        const bool ring = !canvas->within(slot + glm::vec2(8), {0, 0}).empty();
        EXPECT_EQ(ring, c.ground_ring) << c.name;

        const auto& labels = the_hud->bar_labels();
        // The bar has 32 entries, but labels exist for the eight slots on screen.
        ASSERT_EQ(labels.size(), 8u);
        EXPECT_EQ(labels[0].name, c.label) << c.name;
        EXPECT_EQ(labels[0].usable, c.usable) << c.name;
        // The name hangs from the middle of the slot, 52 / 2 = 26, and starts 16 pixels above it.
        EXPECT_EQ(labels[0].name_position, slot + glm::vec2(26, -16));
        EXPECT_EQ(labels[0].key_label, "1");
        // Two key labels were given, so the third slot has to get an empty one and not read past
        // the end of the list.
        EXPECT_EQ(labels[2].key_label, "");
    }
    // Empties the shared catalogue so that these items do not reach other tests.
    item_catalogue().clear();
}

TEST_F(hud_test, cooldown_fraction_is_clamped) {
    // Values outside 0 to 1 are pulled to the nearer end. Not-a-number compares false with
    // everything, so it needs its own answer, which is 0.
    for (const auto& [in, out] : std::vector<std::pair<float, float>>{{-1, 0}, {0.4f, 0.4f}, {7, 1}, {NAN, 0}}) {
        the_hud->set_cooldown_fraction(in);
        EXPECT_EQ(the_hud->cooldown_fraction(), out);
    }
}

// --- ImGui layer ---

// The codepoints of the bar's names as drawn last frame (each once: the shadow's copy is left
// out), spaces left out.
std::vector<qm_test::drawn_glyph> drawn_names() {
    const auto glyphs = qm_test::glyphs_of(ImGui::GetForegroundDrawList());
    // The shadow is drawn before the name with the same letters, so the second half of the list is
    // the name itself. This holds for a single label; with several, shadows and names would
    // alternate.
    return {glyphs.begin() + static_cast<std::ptrdiff_t>(glyphs.size() / 2), glyphs.end()};
}

std::string utf8_of(const std::vector<qm_test::drawn_glyph>& glyphs) {
    std::string out;
    for (const auto& g : glyphs) {
        // A codepoint takes at most four bytes in UTF-8, and the fifth byte keeps the text
        // terminated.
        char c[5] = {};
        ImTextCharToUtf8(c, g.codepoint);
        out += c;
    }
    return out;
}

// A name over a bar slot is drawn whole up to 56 pixels of ImGui's current font, else cut between
// two letters (trailing spaces dropped) and ended with the font's ellipsis, "..." in a font
// without one.
TEST_F(hud_test, a_bar_name_is_cut_to_56_pixels_with_an_ellipsis) {
    auto hero = make_hero();
    // Key labels would add glyphs to the list and upset the split into shadow and name.
    the_hud->set_bar_key_labels({});
    // Puts a spell of that name in slot 0 and draws the action bar, which is what refreshes the
    // stored labels; draw_bar_labels would otherwise print the name from before.
    const auto name_in_slot = [&](const char* name) {
        spell bolt;
        bolt.name = name;
        hero->cast_bar().set_slot(0, bolt);
        canvas->begin(screen);
        the_hud->draw_action_bar(screen, *hero, -1);
    };
    {
        // The block ends this harness, and with it the built-in font, before the second one starts
        // with the game's fonts.
        qm_test::imgui_harness ui(ImVec2(screen.x, screen.y));
        struct cut_case {
            const char* name;
            const char* shown;  // spaces left out, as glyphs
        };
        // ImGui's built-in font is 7 pixels a character: 8 fit in 56, "..." takes 21 of them.
        ui.frame([] { ASSERT_FLOAT_EQ(ImGui::CalcTextSize("abcdefgh").x, 56.0f); });
        // "Fireballs" needs 9 * 7 = 63 pixels. The dots take 21 of the 56, which leaves 35, or
        // five letters: "Fireb...". In "Fire ball of the Deep" the fifth character is a space, so
        // it is dropped and "Fire..." remains.
        for (const cut_case& c : {cut_case{"Fireball", "Fireball"}, cut_case{"Fireballs", "Fireb..."},
                                  cut_case{"Fire ball of the Deep", "Fire..."}, cut_case{"abc", "abc"}}) {
            name_in_slot(c.name);
            ui.frame([&] { the_hud->draw_bar_labels(); });
            EXPECT_EQ(utf8_of(drawn_names()), c.shown) << c.name;
        }
    }
    // The game's fonts have the ellipsis character.
    qm_test::temp_folder folder;
    qm_test::write_test_ui_fonts(folder);
    qm_test::imgui_harness ui(ImVec2(screen.x, screen.y));
    // The font files must be written first, and an ImGui context must exist, since the fonts are
    // loaded into it.
    ui::load_fonts(folder.str());
    ui::apply_theme();
    name_in_slot("Arcane Missiles of the Deep");
    ui.frame([&] { the_hud->draw_bar_labels(); });
    const auto names = drawn_names();
    ASSERT_GE(names.size(), 2u);
    // 0x2026 is the single ellipsis character, so a name ending in three dots would fail here.
    EXPECT_EQ(names.back().codepoint, 0x2026u) << utf8_of(names);
    EXPECT_EQ(utf8_of(names).rfind("Arc", 0), 0u) << utf8_of(names);
    // Measured from the left of the first glyph to the right of the last, so the ellipsis counts
    // towards the limit.
    EXPECT_LE(names.back().max.x - names.front().min.x, 56.0f);
    // The font set is global while the fonts belong to this harness's ImGui context, so it is
    // reset before that context goes away.
    ui::fonts() = {};
}

// The hero's name over the player frame, as long as a name may be (63 letters), is cut with an
// ellipsis short of the level and calling at the frame's right; a short one is drawn whole.
TEST_F(hud_test, a_long_hero_name_stops_short_of_the_level_and_calling) {
    qm_test::temp_folder folder;
    qm_test::write_test_ui_fonts(folder);
    qm_test::imgui_harness ui(ImVec2(screen.x, screen.y));
    ui::load_fonts(folder.str());
    ui::apply_theme();
    auto hero = make_hero();
    the_hud->set_level_progress(12, 0, 100);
    const ImU32 name_colour = IM_COL32(240, 226, 190, 255);
    // Cuts the fraction off instead of rounding; the result is compared exactly with drawn
    // colours, so one step of difference would hide the level text.
    const auto byte = [](float v) { return static_cast<int>(v * 255.0f); };
    const ImU32 level_colour = IM_COL32(byte(record.colour.r), byte(record.colour.g), byte(record.colour.b), 255);
    const std::string longest = "Bartholomew Quillfeather, Warden of the Western Marches and Wey";
    // Guards the literal: a shorter text would no longer test the longest name allowed.
    ASSERT_EQ(longest.size(), 63u);
    for (const std::string& name : {std::string("Ayla"), longest}) {
        SCOPED_TRACE(name);
        the_hud->set_display_name(name);
        ui.frame([&] { the_hud->draw_health_readout(*hero); });
        std::vector<qm_test::drawn_glyph> shown;
        // Starts at the right screen edge, which doubles as the sign that no glyph of the level
        // was found.
        float level_left = screen.x;
        // Name and level share one window, so their glyphs are told apart by colour alone.
        for (const qm_test::drawn_glyph& g : qm_test::glyphs_of(qm_test::window_draw_list("##health_readout"))) {
            if (g.colour == name_colour) shown.push_back(g);
            if (g.colour == level_colour) level_left = std::min(level_left, g.min.x);
        }
        ASSERT_FALSE(shown.empty());
        ASSERT_LT(level_left, screen.x) << "no level and calling drawn";
        EXPECT_LT(shown.back().max.x, level_left) << utf8_of(shown);
        std::string letters;
        // Glyph lists leave out spaces, so the expected text has to lose them too.
        for (const char c : name)
            if (c != ' ') letters += c;
        if (name.size() < 10) {
            EXPECT_EQ(utf8_of(shown), letters);
        } else {
            // For the long name it is enough that the cut leaves the start whole and ends in the
            // ellipsis; the exact place of the cut depends on the font.
            EXPECT_EQ(shown.back().codepoint, 0x2026u) << utf8_of(shown);
            EXPECT_EQ(utf8_of(shown).rfind("Bartholomew", 0), 0u) << utf8_of(shown);
        }
    }
    ui::fonts() = {};
}

TEST(hud_text, effect_time_texts) {
    struct time_case {
        float seconds;
        const char* text;
    };
    // The unit is chosen from the unrounded time: 60 goes to minutes, while 59.2 stays in seconds
    // even though it is rounded up to 60. Rounding up also keeps 0.4 from reading as 0 while the
    // effect still runs.
    for (const time_case& c : {time_case{90.0f, "2 minutes left"}, time_case{60.0f, "1 minutes left"},
                               time_case{59.2f, "60 seconds left"}, time_case{0.4f, "1 seconds left"},
                               time_case{0.0f, "0 seconds left"}}) {
        EXPECT_EQ(effect_time_text(c.seconds), c.text) << c.seconds;
    }
}

TEST_F(hud_test, effect_rows_badge_and_take_off) {
    auto hero = make_hero();
    qm_test::imgui_harness ui(ImVec2(1280, 800));
    the_hud->set_pity(true);
    hero->statuses().add(effect(status_kind::stunned, 0, 5, "stun"));
    const auto body = [&] { the_hud->draw_effects(*hero, nullptr); };
    // ImGui reports a double click on the second press, so that frame is the last one run. The
    // frame between the presses is needed for ImGui to see the button go up. The final release is
    // handed over with the next frame.
    const auto double_click = [&] {
        for (int press = 0; press < 2; ++press) {
            ui.mouse_down();
            ui.frame(body);
            ui.mouse_up();
            if (press == 0) ui.frame(body);
        }
    };
    ui.frame(body);
    // No beneficial effects: no first row; the second stays at 148 with effect and badge.
    EXPECT_EQ(qm_test::window_draw_list("##what_you_were_given"), nullptr);
    ImGuiWindow* row = ImGui::FindWindowByName("##what_was_done_to_you");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Pos.y, 148.0f);
    // Two icons of 28, the stun and the pity badge, with a gap of 4 and 4 of padding on either
    // side: 68.
    EXPECT_EQ(row->Size.x, 28 * 2 + 4 + 8.0f);

    // Double-clicking a harmful effect changes nothing; a beneficial one without id hands back its title.
    ui.mouse_move(ImVec2(20 + 4 + 10, 148 + 4 + 10));
    // A frame with the mouse in place lets ImGui work out what it hovers before the first press.
    ui.frame(body);
    double_click();
    EXPECT_EQ(the_hud->take_effect_to_remove(), "");

    // The id is left empty so that the title has to stand in for it.
    hero->statuses().add(effect(status_kind::might, 0, 5, "", "Battle Song"));
    ui.mouse_move(ImVec2(20 + 4 + 10, 110 + 4 + 10));
    // The row of beneficial effects is new here, and an ImGui window needs a frame or so to appear
    // and take its size before it can be hovered.
    for (int i = 0; i < 3; ++i) ui.frame(body);
    double_click();
    EXPECT_EQ(the_hud->take_effect_to_remove(), "Battle Song");
    // Taking the request also clears it, so one double click removes an effect once.
    EXPECT_EQ(the_hud->take_effect_to_remove(), "");
}

TEST_F(hud_test, target_readout_reads_level_and_name_in_the_band_colour) {
    auto hero = make_hero();
    qm_test::imgui_harness ui(ImVec2(1280, 800));
    the_hud->set_level_progress(5, 0, 100);
    // If the name were used as a format string, these signs would be swallowed or read arguments
    // that are not there.
    auto foe = make_monster("%s%n Boar", 7, false);
    // The readout prints fields stored by this call, so it must come first even though its shapes
    // are not looked at.
    the_hud->draw_target_frame(screen, *hero, foe.get());
    ui.frame([&] { the_hud->draw_target_readout(); });
    const ImDrawList* list = qm_test::window_draw_list("##target_readout");
    ASSERT_NE(list, nullptr);
    // Yellow for two levels above; the name is drawn as it stands (the format signs included).
    const auto colours = qm_test::colours_of(list);
    EXPECT_NE(std::find(colours.begin(), colours.end(), ImGui::ColorConvertFloat4ToU32(ImVec4(1, 0.92f, 0.35f, 1))),
              colours.end());
    // Measures the text with its signs unchanged; a name run through formatting would come out at
    // another width. The 2 pixels of leeway cover the space around the outer glyphs.
    const float want = ImGui::CalcTextSize("Lv 7  %s%n Boar").x;
    const auto yellow = qm_test::box_of_colour(list, ImGui::ColorConvertFloat4ToU32(ImVec4(1, 0.92f, 0.35f, 1)));
    EXPECT_NEAR(yellow.max.x - yellow.min.x, want, 2.0f);
}

}  // namespace
