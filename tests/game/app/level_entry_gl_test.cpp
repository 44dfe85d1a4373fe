// Level entry and the server's reports against the scripted game server, with a small level
// written by code and the world built for real.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/third_person_camera.hpp"
#include "game/app/hero.hpp"
#include "game/app/creatures.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/music_player.hpp"
#include "game/app/music_zones.hpp"
#include "game/app/server_reports.hpp"
#include "game/app/wire_level.hpp"
#include "game/app/wire_music.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/content/spell.hpp"
#include "game/content/wardrobe.hpp"
#include "game/world/cast_bar.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "engine/core/files.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/texture.hpp"
#include "game/world/builder/ground_cover.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_writer.hpp"
#include "game/world/monster.hpp"
#include "tests/game/app/game_objects.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/counting_files.hpp"
#include "tools/scripted_game_server.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/rig_maker.hpp"
#include "tools/sample_level.hpp"
#include "tools/unit_fixtures.hpp"

namespace {

using namespace quillmere;
using qm_test::payload;
using qm_test::wait_until;

// One call of the loading screen's draw seam, kept by value. The tests read the sequence
// afterwards, so the order in `frames` is the order in which entry drew them.
struct loading_frame {
    std::string title;
    std::string status;
    float fraction;
    bool force;
};

// Gives each test a scripted server, a real scene builder and a session, with the loading, log and
// chat seams turned into recorders. A test writes its levels and models first, then either
// connects and lets server frames drive the entry through `frames_until`, or calls the entry
// function directly.
class level_entry_gl : public app_test::frame_test {
protected:
    void SetUp() override {
        app_test::frame_test::SetUp();
        // A skip raised in the base SetUp only returns from that function, so this one has to stop
        // by itself before it touches anything the base may not have made.
        if (IsSkipped()) return;
        session.levels_folder = objects->folder.str() + "/levels";
        std::filesystem::create_directories(session.levels_folder);
        builder = std::make_unique<level_scene>(objects->scene, objects->assets_root);
        // The spawner gets the address of the terrain member and not the terrain itself, so it
        // sees whichever terrain the level entered last has put there.
        session.spawner = monster_spawner{builder.get(), &objects->terrain, objects->scene.get(), &objects->world};
        auto& seams = objects->seams;
        // Builds nothing but the ground, which keeps most tests small. Unloading first drops the
        // previous level's objects from the scene. Tests that need props, blockers or water call
        // `wire_level` instead.
        seams.level.build = [this](const level& lv, const progress_callback& progress) {
            builder->unload();
            builder->build_terrain(lv.terrain, progress);
            return builder->terrain();
        };
        seams.loading.draw = [this](const std::string& title, const std::string& status, float fraction, bool force) {
            frames.push_back({title, status, fraction, force});
        };
        seams.loading.choose_background = [this](const std::string& name) { backgrounds.push_back(name); };
        seams.add_log_line = [this](const std::string& text, const glm::vec4&) { log.push_back(text); };
        // Only the text is kept, so a test that cares about sender or channel has to look at the
        // banner and the bubbles.
        seams.chat.add_line = [this](const net::chat_line& line) { chat.push_back(line.text); };
    }

    // A level with two spawn points that can be told apart by x alone: "gate" at 5 belongs to the
    // humans, "dock" at -5 to no side. A humans hero with no start point and no named spawn lands
    // at the gate.
    level small_level(const std::string& name) {
        level lv;
        lv.name = name;
        lv.terrain.size = 64.0f;
        lv.terrain.resolution = 8;
        lv.spawns = {{"gate", glm::vec3(5.0f, 0.0f, 6.0f), 90.0f, "humans"},
                     {"dock", glm::vec3(-5.0f, 0.0f, -6.0f), 270.0f, ""}};
        return lv;
    }
    // The file name comes from the level's own name, which is also the name the server or a direct
    // entry must use to reach it.
    void write(const level& lv) { write_level(lv, session.levels_folder + "/" + lv.name + ".json"); }

    // The calling's built-in body, where the wardrobe looks for it.
    void write_rogue_body() {
        // The files have to be on disk before the entry that dresses the hero. A test that leaves
        // this helper out has no wardrobe in its session, and so gets the case without a hero
        // model.
        const tools::humanoid_pair pair = tools::make_humanoid_pair();
        const tools::gltf_builder model = tools::make_humanoid_model(pair.short_, {});
        tools::write_files(objects->assets_root + "/characters", tools::as_gltf_files(model, "Rogue"));
        wardrobe = std::make_unique<quillmere::wardrobe>(objects->assets_root);
        // The session takes a plain pointer; the fixture owns the wardrobe.
        session.dressing.wardrobe = wardrobe.get();
    }

    void connect() {
        // The client's greeting is read here so that later reads of the server's queue do not find
        // it. The assertion inside this helper returns from the helper only, not from the test
        // that called it.
        objects->client.connect(server.host(), server.port());
        ASSERT_TRUE(server.next_frame().has_value());  // hello
        server.send_frame(payload(66).u64(1).str("acct").u8(0));
    }
    // Side and class are fixed to humans and rogue, which the small level's gate and the body
    // written above rely on. The default start of zero does not place the hero at the origin:
    // entry falls back to a spawn point.
    void send_entered(const std::string& hero, const std::string& level_name, glm::vec3 start = glm::vec3(0.0f)) {
        server.send_frame(payload(68).u32(7).u64(99).str(hero).str("humans").str("rogue").str(level_name)
                              .vec3(start.x, start.y, start.z).u8(0).u8(0));
    }
    // One frame's report step, repeated until `done` or the deadline.
    bool frames_until(const std::function<bool()>& done) {
        // Network input is taken in first and the reports applied second, so `done` sees the
        // result of a whole step. `now` is the same in each round, which lets the tests compare
        // deadlines exactly however long the wait really took.
        return wait_until([&] {
            objects->client.update_from_server();
            apply_server_reports(objects->game, session, now);
            return done();
        });
    }

    qm_test::scripted_game_server server;
    world_session session;
    std::unique_ptr<level_scene> builder;
    std::unique_ptr<quillmere::wardrobe> wardrobe;
    std::vector<loading_frame> frames;
    std::vector<std::string> backgrounds;
    std::vector<std::string> log;
    std::vector<std::string> chat;
    // The game clock handed to the report step. It stands still, so a banner of 9 seconds ends at
    // exactly 109 and a bubble of 4 seconds at exactly 104.
    double now = 100.0;
};

TEST_F(level_entry_gl, entered_world_makes_the_hero_and_enters_the_level_at_the_servers_start_point) {
    write(small_level("town"));
    write_rogue_body();
    connect();
    // The catcher must exist before the first report step, since the lines it counts are printed
    // while the level is entered.
    unit_models::log_catcher console;
    send_entered("Ayla", "town", glm::vec3(3.0f, 0.0f, 4.0f));
    ASSERT_TRUE(frames_until([&] { return objects->state.world_entered; }));

    ASSERT_TRUE(objects->player);
    const auto hero = objects->player;
    // The hero has to be registered in the world under its own id, and as the same object, not
    // merely held in `player`.
    EXPECT_EQ(objects->world.find(hero->id()), hero);
    EXPECT_EQ(session.character_name, "Ayla");
    EXPECT_EQ(session.level_name, "town");
    ASSERT_TRUE(objects->terrain);
    // The server's start point beats the spawn point and sits on the ground.
    const glm::vec3 on_ground = objects->terrain->on_ground(glm::vec3(3.0f, 0.0f, 4.0f));
    EXPECT_NEAR(hero->position().x, on_ground.x, 1e-4f);
    EXPECT_NEAR(hero->position().z, on_ground.z, 1e-4f);
    EXPECT_FLOAT_EQ(objects->camera->far(), 500.0f);
    EXPECT_EQ(console.count("\033[32m", "quillmere-online: playing Ayla the rogue in town"), 1) << console.text();
    EXPECT_EQ(console.count("\033[32m", "quillmere-online: entered town (peaceful)"), 1) << console.text();

    // Four is the least number that lets the first frame, the builder's frame after it and the
    // last two be four different ones. It also keeps the index size() - 2 below in range.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames.front().status, "Loading level data");
    EXPECT_TRUE(frames.front().force);
    EXPECT_FALSE(frames[1].force);  // the builder's own steps
    EXPECT_EQ(frames[frames.size() - 2].status, "Loading monsters");
    EXPECT_EQ(frames.back().status, "Entering the world");
    EXPECT_FLOAT_EQ(frames.back().fraction, 1.0f);
    // Comparing the whole list also shows that the background was chosen once, not again for each
    // loading frame.
    EXPECT_EQ(backgrounds, std::vector<std::string>{"town"});

    // The same hero again keeps its player object; the start point was used once.
    send_entered("Ayla", "town");
    frames.clear();
    // `world_entered` is already true from the first entry, so fresh loading frames are the sign
    // of the second. Clearing after the send loses nothing, because the report is applied only
    // inside this wait.
    ASSERT_TRUE(frames_until([&] { return !frames.empty(); }));
    EXPECT_EQ(objects->player, hero);
    EXPECT_NEAR(hero->position().x, 5.0f, 1e-4f);  // the side's spawn point now
}

TEST_F(level_entry_gl, without_a_hero_model_the_level_is_still_entered_and_its_ui_shown) {
    write(small_level("town"));
    // No body was written and the session has no wardrobe, so making the hero must fail while the
    // rest of the entry goes on.
    connect();
    unit_models::log_catcher console;
    send_entered("Ayla", "town");
    ASSERT_TRUE(frames_until([&] { return objects->state.world_entered; }));
    EXPECT_FALSE(objects->player);
    EXPECT_EQ(console.count("\033[31m", "could not load the player model"), 1) << console.text();
    EXPECT_EQ(session.level.name, "town");
    EXPECT_TRUE(objects->terrain);
}

TEST_F(level_entry_gl, a_level_the_game_cannot_have_leaves_the_world) {
    connect();
    // One name has no level file and the other would climb out of the levels folder. Both must end
    // the same way: one red line, a frame back to the server and no loading screen.
    for (const std::string name : {"nowhere", "../../etc/passwd"}) {
        // Made anew for each name, so the count of one below starts from nothing in the second
        // round.
        unit_models::log_catcher console;
        send_entered("Ayla", name);
        ASSERT_TRUE(frames_until([&] { return console.count("\033[31m", "quillmere-online: the server put us in") == 1; }))
            << name << console.text();
        // Each poll empties the queue of client frames, looking for one whose first byte is 8. The
        // flag lives outside the poll so that a match found early is not lost among the frames
        // after it.
        bool left = false;
        ASSERT_TRUE(wait_until([&] {
            while (auto frame = server.next_frame(std::chrono::milliseconds(10))) left = left || frame->at(0) == 8;
            return left;
        }));
        EXPECT_TRUE(frames.empty()) << name;  // refused before any loading frame
        EXPECT_FALSE(objects->terrain);
    }
}

TEST_F(level_entry_gl, a_level_that_refuses_the_heros_side_changes_nothing) {
    // This is the fixture's inherited helper, which supplies a hero without a server. Inside a
    // test it hides the game function of the same name, which is why the calls below spell out the
    // namespace.
    enter_level();
    write(small_level("town"));
    level closed = small_level("keep");
    closed.factions = {"smorcs"};
    write(closed);
    // Cleared by hand so that finding it true after the call proves that this entry set it.
    objects->game.state.level_loaded = false;
    // The named spawn point wins over the one of the hero's side: the hero stands at x -5, the
    // dock, and not at 5, the gate.
    ASSERT_TRUE(quillmere::enter_level(objects->game, session, "town", "dock"));
    EXPECT_TRUE(objects->game.state.level_loaded) << "the next frame would count the loading as play";
    // Cleared again for the opposite check: the refused entry further down must leave it false.
    objects->game.state.level_loaded = false;
    const glm::vec3 at_dock = objects->player->position();
    EXPECT_NEAR(at_dock.x, -5.0f, 1e-4f);
    // Holding the pointer makes the later comparison one of identity. A rebuilt terrain of equal
    // shape would not pass.
    const auto terrain = objects->terrain;

    unit_models::log_catcher console;
    // The refusal has to come before the unload and before the hero is moved, or the hero would be
    // left in a half-changed world. The checks below compare level, terrain, position and flag
    // with their earlier values.
    EXPECT_FALSE(quillmere::enter_level(objects->game, session, "keep", ""));
    EXPECT_EQ(console.count("\033[31m", "quillmere-online: keep does not admit humans"), 1) << console.text();
    EXPECT_EQ(session.level.name, "town");
    EXPECT_EQ(objects->terrain, terrain);
    EXPECT_EQ(objects->player->position(), at_dock);
    EXPECT_FALSE(objects->game.state.level_loaded);
}

TEST_F(level_entry_gl, reports_reach_the_log_chat_banner_and_bubbles) {
    write(small_level("town"));
    write_rogue_body();
    connect();
    send_entered("Ayla", "town");
    ASSERT_TRUE(frames_until([&] { return objects->player != nullptr; }));

    // One report gives two log lines: the count 2 with the item's id, then the 15 coins. The id
    // stands in the log as it was sent.
    server.send_frame(payload(84).u32(3).u32(7).str("no_such_item").u32(2).u8(0).u64(15));
    // A line of kind 3 becomes the banner only when its sender is empty. The third line below has
    // the same kind but names Bram, so it must reach the chat and leave both the banner and Bram's
    // bubble alone.
    server.send_frame(payload(102).u8(3).str("").str("The gates open at dusk").u8(0));
    server.send_frame(payload(102).u8(1).str("Bram").str("hello").u8(0));
    server.send_frame(payload(102).u8(3).str("Bram").str("not a banner").u8(0));
    // The frames arrive in the order they were sent, so once the third chat line is in, the item
    // report before it has been handled too.
    ASSERT_TRUE(frames_until([&] { return chat.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"+2 no_such_item", "+15 coins"}));
    EXPECT_EQ(session.banner_text, "The gates open at dusk");
    EXPECT_DOUBLE_EQ(objects->state.banner_until, now + 9.0);
    ASSERT_EQ(session.speech_bubbles.count("Bram"), 1u);
    EXPECT_EQ(session.speech_bubbles["Bram"].text, "hello");
    EXPECT_DOUBLE_EQ(session.speech_bubbles["Bram"].until, now + 4.0);
}

TEST_F(level_entry_gl, a_cast_goes_out_once_per_strike_and_moves_that_stay_local_are_not_sent) {
    write(small_level("town"));
    write_rogue_body();
    connect();
    send_entered("Ayla", "town");
    ASSERT_TRUE(frames_until([&] { return objects->player != nullptr; }));
    // Drains whatever the client sent during entry until 50 ms pass in silence. Without this the
    // first read below could return an older frame in place of the cast.
    while (server.next_frame(std::chrono::milliseconds(50))) {
    }
    // With an attack of 2 the damage differs from the bare power, so the sums below show that
    // scaling took place.
    objects->player->set_attack(2.0f);
    std::vector<world_event> published;
    objects->events.add_listener([&](const world_event& e) { published.push_back(e); });

    // A power of 30 scaled by an attack of 2 makes 60, shared over 3 strikes: three equal frames
    // of 20 each. The empty target goes out as zeros.
    spell strike;
    strike.id = "triple_cut";
    strike.effect = spell_effect::damage;
    strike.power = 30.0f;
    strike.strikes = 3;
    strike.scales = true;
    strike.status_seconds = 0.0f;  // never rolls: status kind 0 goes out
    send_hero_cast(objects->game, session, strike, spell_target{});
    const qm_test::bytes expected =
        payload(16).str("triple_cut").u8(2).u32(0).vec3(0, 0, 0).f32(0.0f).f32(20.0f).u8(0).u8(0).f32(0.0f);
    for (int i = 0; i < 3; ++i) {
        const auto frame = server.next_frame();
        ASSERT_TRUE(frame.has_value()) << i;
        EXPECT_EQ(*frame, expected) << i;
    }

    // With no strikes given the spell counts as one blow, so the whole 60 goes out in a single
    // frame and nothing is divided by zero.
    spell none = strike;
    none.id = "one_blow";
    none.strikes = 0;
    send_hero_cast(objects->game, session, none, spell_target{});
    const auto whole = server.next_frame();
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, qm_test::bytes(payload(16).str("one_blow").u8(2).u32(0).vec3(0, 0, 0).f32(0.0f).f32(60.0f).u8(0).u8(0).f32(0.0f)));

    spell leap;
    leap.id = "leap";
    leap.effect = spell_effect::leap;
    spell_target ahead;
    ahead.point = objects->player->position() + glm::vec3(2.0f, 0.0f, 0.0f);
    ahead.has_point = true;
    send_hero_cast(objects->game, session, leap, ahead);
    // Silence can only be shown by waiting, so the test gives a stray frame 200 ms to turn up.
    EXPECT_FALSE(server.next_frame(std::chrono::milliseconds(200)).has_value());

    objects->events.dispatch();
    // Three casts make three events, one per cast and not per strike, even though four frames went
    // out. The leap is the last of them: it stays off the wire but is still told to the rest of
    // the game.
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published.back().kind, world_event_kind::cast_finished);
    EXPECT_EQ(published.back().spell, "leap");
    EXPECT_EQ(published.back().source_id, objects->player->id());
}

TEST_F(level_entry_gl, the_whole_level_is_built_its_map_baked_and_its_blockers_stop_the_hero_and_the_camera) {
    // The models and pictures must be on disk before the entry, because the builder loads them
    // while it builds.
    for (const auto& [path, bytes] : tools::sample_level_assets()) objects->folder.write(path, bytes);
    level sample = tools::make_sample_level();
    sample.name = "sample";
    write(sample);
    // Replaces the fixture's bare-ground build with the full one. The two map seams are set after
    // it so that these recorders are the ones in place when the level is entered.
    wire_level(objects->seams, *builder);
    std::shared_ptr<orv::texture> minimap_picture;
    float minimap_size = 0.0f;
    std::string whole_map_title;
    objects->seams.level.set_minimap_plan = [&](std::shared_ptr<orv::texture> picture, const glm::vec3&, float size) {
        minimap_picture = std::move(picture);
        minimap_size = size;
    };
    objects->seams.level.set_whole_map_plan = [&](std::shared_ptr<orv::texture>, const glm::vec3&, float, float,
                                                  const std::string& title) { whole_map_title = title; };
    enter_level();
    {
        unit_models::log_catcher console;  // the sample's missing prop model says so
        ASSERT_TRUE(quillmere::enter_level(objects->game, session, "sample", "")) << console.text();
    }
    // Props, townsfolk, lights, water and blockers: not only terrain and wall.
    EXPECT_EQ(builder->prop_count(), sample.props.size());
    EXPECT_EQ(builder->townsfolk_count(), sample.npcs.size());
    EXPECT_EQ(builder->light_objects().size(), sample.lights.size());
    EXPECT_EQ(builder->water_objects().size(), sample.water.size());
    EXPECT_EQ(builder->blocker_boxes().size(), sample.blockers.size());
    EXPECT_FALSE(builder->horizon_wall_pieces().empty());
    ASSERT_TRUE(objects->terrain);
    // The game and the builder must share one terrain object; with two, the hero could walk on
    // ground other than the one drawn.
    EXPECT_EQ(objects->terrain, builder->terrain());
    EXPECT_TRUE(minimap_picture);
    EXPECT_FLOAT_EQ(minimap_size, objects->terrain->size());
    EXPECT_EQ(whole_map_title, level_title(sample));
    // The builder's progress texts reached the loading screen between entry's own.
    EXPECT_GT(frames.size(), 6u);

    // The hero walking into the rock stops outside it: its resolver is the builder's.
    install_hero_callbacks(objects->game, session);
    const auto hero = objects->player;
    const glm::vec3 rock = sample.blockers[0].position;
    hero->place_at(rock + glm::vec3(0.0f, 0.0f, -6.0f));
    hero->move_to(rock);
    // Only x and z are measured, since the height follows the ground. The walk starts 6 away, so a
    // distance under 5 shows that the hero did move, and one over 1 that it did not reach the
    // middle of the rock.
    const glm::vec2 off(hero->position().x - rock.x, hero->position().z - rock.z);
    EXPECT_GT(glm::length(off), 1.0f) << hero->position().x << " " << hero->position().z;
    EXPECT_LT(glm::length(off), 5.0f) << "the hero walked up to the rock";

    // The same cube stops the hero where it blocks, and is walked straight through where the
    // level says it does not.
    const auto walk_across = [&hero](const quillmere::level_prop& prop) {
        // Starts 6 short of the cube, aims 6 beyond it and returns how far past the centre the
        // hero ended. A clear crossing gives 6, a stop in front gives a negative number.
        const glm::vec3 centre = prop.position;
        hero->place_at(centre + glm::vec3(0.0f, 0.0f, -6.0f));
        hero->move_to(centre + glm::vec3(0.0f, 0.0f, 6.0f));
        return hero->position().z - centre.z;
    };
    // These assertions guard the sample itself: both props must use one model and differ in the
    // blocking flag, or the two walks would prove nothing about the flag.
    ASSERT_TRUE(sample.props[0].blocks);
    ASSERT_EQ(sample.props[0].model, sample.props[5].model);
    EXPECT_LT(walk_across(sample.props[0]), 0.0f) << "stopped before the blocking cube";
    ASSERT_FALSE(sample.props[5].blocks);
    EXPECT_NEAR(walk_across(sample.props[5]), 6.0f, 0.01f) << "through the cube that does not block";

    // The camera looking at the rock from behind the hero keeps its eye in front of it.
    ASSERT_TRUE(objects->seams.camera_obstacle);
    const glm::vec3 eye = rock + glm::vec3(0.0f, 1.0f, -10.0f);
    // Starts beyond the ray's limit of 20, so the check below passes only if the callback writes a
    // nearer hit. The rock's centre is 10 from the eye, and its near side has to be met before 9.
    float distance = 50.0f;
    EXPECT_TRUE(objects->seams.camera_obstacle(orv::ray{eye, glm::vec3(0.0f, 0.0f, 1.0f)}, 20.0f, distance));
    EXPECT_LT(distance, 10.0f - 1.0f);
    EXPECT_GT(distance, 0.0f);
}

// A session keeps what the levels it left name within one level's budget: of four levels, each
// naming its own ground picture and model that together fill its budget, the least recently used
// are let go as the next is entered, and freed, as nothing of the game holds them any more; a
// level entered again reads none of its files still kept.
TEST_F(level_entry_gl, a_session_keeps_the_files_of_other_levels_within_one_level_budget) {
    auto files = std::make_shared<qm_test::counting_files>(std::map<std::string, std::string>{}, true);
    // The file source is shared by the whole process. The guard below puts the default back when
    // the test ends, also when an assertion returns early, so later tests do not read through this
    // one.
    orv::files::set_source(files);
    struct restore_files {
        ~restore_files() { orv::files::set_source(nullptr); }
    } restore;
    std::vector<std::vector<std::string>> paths(4);  // each level's files, as the file layer sees them
    for (int n = 0; n < 4; ++n) {
        for (const auto& [path, bytes] : tools::pictured_level_assets(n, false)) {
            objects->folder.write(path, bytes);
            paths[static_cast<std::size_t>(n)].push_back(objects->assets_root + "/" + path);
        }
        write(tools::make_pictured_level(n, false));
    }
    wire_level(objects->seams, *builder);
    // Wired in before any level is entered, so that the checks on freed pictures also cover
    // whatever the ground cover holds.
    ground_cover cover{std::shared_ptr<orv::scene_3d>(objects->scene)};
    wire_ground_cover(objects->game, cover);
    enter_level();

    // Weak pointers let the test watch the ground picture and the model without keeping them alive
    // itself. `gone` and `kept` are not opposites: if only one of the two was freed, both are
    // false.
    struct shown {
        std::weak_ptr<orv::texture> ground;
        std::weak_ptr<orv::model_gltf> model;
        bool gone() const { return ground.expired() && model.expired(); }
        bool kept() const { return !ground.expired() && !model.expired(); }
    };
    std::vector<shown> levels(4);
    // An assertion that fails in here leaves the lambda only, and the test goes on with the record
    // for that level unset. The strong pointers are locals, so they are let go when the call
    // returns.
    const auto enter = [&](int n) {
        unit_models::log_catcher console;
        ASSERT_TRUE(quillmere::enter_level(objects->game, session, "pictured" + std::to_string(n), "")) << console.text();
        EXPECT_EQ(console.count("\033[33m", "is left out"), 0) << console.text();
        const auto prop = std::dynamic_pointer_cast<orv::gltf_instance_3d>(builder->prop_drawable(0));
        ASSERT_TRUE(prop && objects->terrain && objects->terrain->base_texture());
        levels[static_cast<std::size_t>(n)] = {objects->terrain->base_texture(), prop->model()};
        // Two bounds hold after each entry: what is kept for levels already left fits one budget,
        // and together with the level on show it fits two.
        EXPECT_LE(builder->kept_for_other_levels(), max_level_asset_values) << "after entering " << n;
        EXPECT_LE(builder->kept_asset_values(), 2 * max_level_asset_values) << "after entering " << n;
    };
    // Each level fills a budget, so there is room for just one besides the level on show. After 0,
    // 1, 2, 3 the last is shown, 2 is kept, and 0 and 1 have been freed.
    for (int n = 0; n < 4; ++n) enter(n);
    // The first two made way, and nothing else held them; the third is kept for a return.
    EXPECT_TRUE(levels[0].gone());
    EXPECT_TRUE(levels[1].gone());
    EXPECT_TRUE(levels[2].kept());
    EXPECT_GT(builder->kept_for_other_levels(), 0);

    // Sets the counts back to zero, so what follows counts only the reads of the two returns.
    files->forget_reads();
    const shown before = levels[2];
    enter(2);
    for (const auto& path : paths[2]) EXPECT_EQ(files->reads(path), 0) << path;
    // The same objects must come back, not equal copies. Had the old ones been freed, the earlier
    // weak pointers would give null here and the comparison would fail.
    EXPECT_EQ(levels[2].ground.lock(), before.ground.lock());
    EXPECT_EQ(levels[2].model.lock(), before.model.lock());
    // One let go is read again when its level comes back.
    enter(0);
    // Exactly one read: the files were let go and had to be loaded again, but not twice within one
    // entry. Before this, 2 was on show and 3 kept, so entering 0 keeps 2 and pushes out 3.
    for (const auto& path : paths[0]) EXPECT_EQ(files->reads(path), 1) << path;
    EXPECT_TRUE(levels[3].gone()) << "the least recently shown made way";
    EXPECT_TRUE(levels[2].kept());
}

// Blockers, monster slots and music regions past their bounds: each list is held where the game
// takes it on, with one yellow line, and the level record keeps what the file lists.
TEST_F(level_entry_gl, lists_past_their_bounds_are_held_with_one_yellow_line_each) {
    level crowded = small_level("crowded");
    // Each list goes ten past its bound, giving 4106, 1034 and 266 entries. The last slot and the
    // last region get names and places of their own, so a lookup that finds them would show that
    // the bound was passed.
    crowded.blockers.resize(max_level_blockers + 10);
    crowded.monster_slots.resize(max_level_monster_slots + 10);
    crowded.monster_slots.back().kind = "wolf";
    crowded.monster_slots.back().name = "far_den";
    crowded.music.assign(max_level_music_regions + 10, {"near", "music/near.ogg", glm::vec3(0.0f), 5.0f, 3.0f, 0.7f});
    crowded.music.back() = {"far", "music/far.ogg", glm::vec3(500.0f, 0.0f, 500.0f), 5.0f, 3.0f, 0.7f};
    write(crowded);
    wire_level(objects->seams, *builder);
    std::unique_ptr<music_player> player;
    {
        // Keeps what the player prints about its sound device out of the test's output. The inner
        // scope ends the capture before the console lines under test are caught.
        qm_test::capture_cout quiet;  // with or without a device, the zones work the same
        player = std::make_unique<music_player>();
    }
    music_zones zones;
    wire_music(objects->seams, *player, zones, objects->assets_root);
    enter_level();

    // Made after the fixture's own entry, so only lines from the crowded level are counted.
    unit_models::log_catcher console;
    ASSERT_TRUE(quillmere::enter_level(objects->game, session, "crowded", ""));
    for (const std::string line : {"level: 4106 blockers are more than this game builds; held at 4096",
                                   "level: 1034 monster slots are more than this game builds; held at 1024",
                                   "level: 266 music regions are more than this game builds; held at 256"}) {
        EXPECT_EQ(console.yellow(line), 1) << line;
    }
    // The total of three rules out a second line for one of the lists and a line for some other
    // list.
    EXPECT_EQ(console.yellow("more than this game builds"), 3) << console.text();
    EXPECT_EQ(builder->blocker_boxes().size(), max_level_blockers);
    // The 256 regions that are taken on lie around the origin, so one is found there. Only the
    // last in the file, at 500, is out of reach.
    EXPECT_NE(zones.region_at(glm::vec3(0.0f)), nullptr);
    EXPECT_EQ(zones.region_at(glm::vec3(500.0f, 0.0f, 500.0f)), nullptr) << "the region past the bound plays nothing";
    EXPECT_EQ(find_monster_slot(session.level, "wolf", "far_den"), nullptr) << "the slot past the bound is not looked at";
    // One marker for each slot that is held, so the map and the slot lookup stop at the same bound
    // while the record itself still has all 1034.
    EXPECT_EQ(level_map_markers(session.level).size(), max_level_monster_slots);
    EXPECT_EQ(session.level.blockers.size(), crowded.blockers.size());
    EXPECT_EQ(session.level.monster_slots.size(), crowded.monster_slots.size());
    EXPECT_EQ(session.level.music.size(), crowded.music.size());
}

// A prop's model that is no glTF is refused in the same words by the level check as the level is
// entered and by the builder that loads it: an empty file, and a text that is no JSON object.
TEST_F(level_entry_gl, a_model_that_is_no_gltf_is_refused_in_one_wording_by_the_check_and_the_builder) {
    level props = small_level("props");
    props.props = {{"p_empty", "models/empty.glb", glm::vec3(1.0f, 0.0f, 1.0f)},
                   {"p_text", "models/notes.gltf", glm::vec3(-1.0f, 0.0f, 1.0f)}};
    write(props);
    // Two ways of being no glTF: nothing to read at all, and readable text of the wrong kind. The
    // byte 104 in the expected message is the letter h that "hello" begins with.
    objects->folder.write("models/empty.glb", "");
    objects->folder.write("models/notes.gltf", "hello");
    wire_level(objects->seams, *builder);
    enter_level();

    unit_models::log_catcher console;
    // A bad model costs only its prop. The level itself is still entered, so this call must
    // succeed.
    ASSERT_TRUE(quillmere::enter_level(objects->game, session, "props", ""));
    const struct {
        const char* prop;
        const char* model;
        const char* why;
    } rows[] = {{"p_empty", "models/empty.glb", "the file is empty (0 bytes)"},
                {"p_text", "models/notes.gltf", "it is neither binary glTF nor a glTF JSON text (its first byte is 104)"}};
    // Each model is expected in two lines, once from the check and once from the loader. The check
    // names the prop and the path as the level gives it, the loader the full path, but the reason
    // at the end must match word for word.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.model);
        EXPECT_EQ(1, console.red(std::string("quillmere-online: props -- prop '") + r.prop + "' uses '" + r.model +
                                 "': " + r.why))
            << console.text();
        EXPECT_EQ(1, console.red(std::string("level: could not load ") + r.model + " : model_gltf: failed to load '" +
                                 objects->assets_root + "/" + r.model + "': " + r.why))
            << console.text();
    }
}

TEST_F(level_entry_gl, a_creature_spawned_again_under_its_id_replaces_the_old_one) {
    const tools::made_rig rig = tools::make_unit_rig("mixamorig:Spine");
    objects->folder.write("monsters/wolf.glb",
                          tools::make_unit_model(rig, {{"Idle", 1.0f, {}}, {"Walk", 1.0f, {}}, {"Death", 1.0f, {}}}, false).glb());
    // The catalogue is one list for the whole process, and the test adds a wolf to it. The copy is
    // declared before the guard that refers to it, so it is still alive when the guard writes it
    // back.
    const std::vector<model_entry> saved = model_catalogue();
    model_entry wolf;
    wolf.name = "wolf";
    wolf.display_name = "Grey Wolf";
    wolf.model = "monsters/wolf.glb";
    wolf.flying = false;
    model_catalogue().push_back(wolf);
    struct restore {
        const std::vector<model_entry>& saved;
        ~restore() { model_catalogue() = saved; }
    } restore_catalogue{saved};

    // The slot has a health of 300, a value that none of the spawn reports carries, so it shows
    // where a creature's health came from.
    level town = small_level("town");
    level_monster_slot den;
    den.kind = "wolf";
    den.name = "den";
    den.max_health = 300.0f;
    town.monster_slots = {den};
    write(town);
    write_rogue_body();
    connect();
    send_entered("Ayla", "town");
    ASSERT_TRUE(frames_until([&] { return objects->player != nullptr; }));

    // Builds one spawn report for a level 4 wolf. The tests vary the slot name and the maximum
    // health, where an empty name or a zero leaves the choice to the level's slot.
    const auto spawn = [](std::uint32_t id, const std::string& slot, float max_health) {
        return payload(79).u32(id).str("wolf").vec3(2.0f, 0.0f, 3.0f).f32(90.0f).f32(40.0f).f32(max_health).str(slot).u16(4).u8(0);
    };
    server.send_frame(spawn(11, "den", 0.0f));
    ASSERT_TRUE(frames_until([&] { return session.monsters.count(11) == 1; }));
    // Keeping the first creature alive lets its id and model be asked for after it was replaced,
    // and makes sure the new one cannot sit at the same address and pass for it.
    const std::shared_ptr<monster> first = session.monsters.at(11);
    EXPECT_EQ(first->name(), "den");
    EXPECT_FLOAT_EQ(first->max_health(), 300.0f);  // the slot's, the server sent none
    EXPECT_EQ(first->level(), 4);

    server.send_frame(spawn(11, "", 120.0f));
    // The count is tested before `at`, which throws for a missing id. The comparison with `first`
    // is what tells the second report from the first, as both use id 11.
    ASSERT_TRUE(frames_until([&] { return session.monsters.count(11) == 1 && session.monsters.at(11) != first; }));
    const std::shared_ptr<monster> second = session.monsters.at(11);
    EXPECT_EQ(second->name(), "den");  // no slot name: the first slot of the kind
    EXPECT_FLOAT_EQ(second->max_health(), 120.0f);  // the server's health beats the slot's
    // The old one is gone from the world and the scene; only the new one stands there.
    EXPECT_FALSE(objects->world.find(first->id()));
    EXPECT_EQ(objects->scene->children().count(first->model_instance()), 0u);
    EXPECT_EQ(objects->world.find(second->id()), second);
    EXPECT_EQ(objects->scene->children().count(second->model_instance()), 1u);
    // The hero is a unit as well, so the units are filtered by type instead of taking the size of
    // the list.
    std::size_t creatures = 0;
    for (const auto& u : objects->world.units()) creatures += std::dynamic_pointer_cast<monster>(u) ? 1 : 0;
    EXPECT_EQ(creatures, 1u);
}

TEST_F(level_entry_gl, another_hero_chosen_takes_the_old_one_down_with_its_skin_effects) {
    write(small_level("town"));
    write_rogue_body();
    skin_effects worn_effects(objects->scene);
    // The session only points at the effects. This has to be set before the hero is replaced,
    // since that is how the take-down finds the skin to clear.
    session.dressing.skin = &worn_effects;
    connect();
    send_entered("Ayla", "town");
    ASSERT_TRUE(frames_until([&] { return objects->player != nullptr; }));
    // Held on to so that the old hero's id and model can still be looked up once the game has let
    // go of it.
    const auto ayla = objects->player;
    skin glow;
    glow.id = "glow";
    worn_effects.attach(ayla->model_instance(), &glow);
    ASSERT_EQ(worn_effects.skin(), &glow);

    send_entered("Bram", "town");
    // The player pointer is already set from Ayla's entry, so the name is what shows that the
    // second report was applied. Side, class and level are unchanged; the new name alone calls for
    // a new hero.
    ASSERT_TRUE(frames_until([&] { return session.character_name == "Bram"; }));
    EXPECT_NE(objects->player, ayla);
    EXPECT_FALSE(objects->world.find(ayla->id()));
    EXPECT_EQ(objects->scene->children().count(ayla->model_instance()), 0u);
    EXPECT_EQ(worn_effects.skin(), nullptr);  // nothing of the old hero's skin stays lit
}

}  // namespace
