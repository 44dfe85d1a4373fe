// Texts from outside of any length, in every place the game program draws them, as main wires it:
// each is drawn cut for display, no draw list overflows (with ImGui's assertions on, one that did
// would end the test program), and the game goes on running. Texts the game server sends are as
// long as the wire carries; the connection error, whose host the player's own settings or the
// website named, runs to 100 KB.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/net/wire.hpp"
#include "tests/game/app/program_fixture.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/test_website.hpp"

namespace {

using app_test::program_test;
using quillmere::net::id_of;
using quillmere::net::message_id;
using qm_test::payload;

constexpr std::size_t hundred_kb = 100 * 1024;

// `marker` then words up to `bytes`: a first line of half of it (at most 20,000 bytes), then
// a line break every four words. Both of the display's bounds are passed, its lines and its
// bytes; and a long first line overflows a draw list even where ImGui skips the lines it does
// not show.
std::string long_text(const std::string& marker, std::size_t bytes) {
    const std::size_t first_line = std::min<std::size_t>(20'000, bytes / 2);
    std::string text = marker;
    while (text.size() < first_line) text += "wordy ";
    for (std::size_t i = 0; text.size() < bytes; ++i) text += i % 4 == 0 ? "\nwordy " : "wordy ";
    text.resize(bytes);
    return text;
}

// The most one text of a server message carries.
std::string wire_text(const std::string& marker) { return long_text(marker, quillmere::net::max_string_bytes); }

class long_texts : public program_test {
protected:
    // Passes until `marker` is drawn; the program is still running when this returns at all.
    bool drawn(const std::string& marker, std::optional<int> most = std::nullopt) {
        return passes_until([&] { return qm_test::was_drawn(marker); }, most);
    }
};

struct place {
    const char* name;
    // Puts the long text in its place; returns the beginning that must then be drawn.
    std::function<std::string()> show;
};

TEST_F(long_texts, every_place_that_draws_outside_text_draws_it_cut_and_the_game_runs_on) {
    const std::vector<place> places = {
        {"a refusal in the server's words on the sign-in screen",
         [this] {
             server.send_frame(payload(id_of(message_id::refused)).u8(1).str(wire_text("Refusedbecause")));
             return std::string("Refusedbecause");
         }},
        {"a connection error naming a 100 KB host, after Try again",
         [this] {
             program->front.set_server("Farhost" + std::string(hundred_kb, 'h'), server.port());
             server.close_client();
             const auto failed = [this] { return program->client.state() == quillmere::net::connection_state::failed; };
             if (!passes_until(failed) || !click_button("Try again")) return std::string("(no Try again)");
             // The name is looked up on the client's thread: wait for its answer, not for a count of frames.
             const auto not_found = [this] { return program->client.error_text().starts_with("no such host: Farhost"); };
             if (!qm_test::wait_until([&] { return passes_until(not_found, 1); }, std::chrono::minutes(2)))
                 return std::string("(the host was never looked up)");
             return std::string("no such host: Farhost");
         }},
    };
    for (const place& p : places) {
        SCOPED_TRACE(p.name);
        const std::string beginning = p.show();
        EXPECT_TRUE(drawn(beginning)) << beginning << " is not drawn: " << qm_test::drawn_text_dump().substr(0, 3000);
    }
}

TEST_F(long_texts, names_chat_news_and_status_lines_from_the_server_are_drawn_cut_in_the_world) {
    sign_in_with_hero(wire_text("Herowithalongname"));
    ASSERT_TRUE(drawn("Herowithalongname")) << "the hero list: " << qm_test::drawn_text_dump().substr(0, 3000);
    enter_world();
    program->seams.windows.guild.toggle();
    const std::vector<place> places = {
        {"another player's name plate",
         [this] {
             join(20, wire_text("Strangername"), "rogue", {1.5f, 0.0f, 1.0f});
             return std::string("Strangername");
         }},
        {"a chat line and its speech bubble",
         [this] {
             join(21, "Talker", "priest", {-1.5f, 0.0f, 1.0f});
             server.send_frame(
                 payload(id_of(message_id::chat)).u8(quillmere::net::chat_nearby).str("Talker").str(wire_text("Chatline")).u8(0));
             return std::string("Chatline");
         }},
        {"a line the world hears, as the banner",
         [this] {
             server.send_frame(payload(id_of(message_id::chat)).u8(quillmere::net::chat_world).str("").str(
                 wire_text("Bannerline")).u8(0));
             return std::string("Bannerline");
         }},
        {"the guild's news",
         [this] {
             server.send_frame(payload(id_of(message_id::guild_info)).str(wire_text("Guildname")).u8(0).u16(0));
             server.send_frame(payload(id_of(message_id::guild_news)).str(wire_text("Guildnews")));
             return std::string("Guildnews");
         }},
        {"a release note of 100 KB, a line of it and its title",
         [this] {
             const std::string line = long_text("Noteline", hundred_kb);
             const nlohmann::json notes = {
                 {"notes", {{{"id", "long"}, {"title", long_text("Notetitle", hundred_kb)}, {"lines", {line}}}}}};
             folder.write("notes/release_notes.json", notes.dump());
             program->state.notes_loaded = true;
             program->menus.notes.load((folder.path() / "notes").string());
             program->menus.notes.show_since({});
             return std::string("Noteline");
         }},
        {"a party invitation, a status line in the server's words",
         [this] {
             server.send_frame(payload(id_of(message_id::party_invited)).u32(30).str(wire_text("Inviter")));
             return std::string("Inviterwordy");
         }},
    };
    for (const place& p : places) {
        SCOPED_TRACE(p.name);
        const std::string beginning = p.show();
        EXPECT_TRUE(drawn(beginning)) << beginning << " is not drawn: " << qm_test::drawn_text_dump().substr(0, 3000);
    }
}

// The store's rows: names and descriptions from the skins catalogue of the installed files, and
// the website's word on what is not yet on sale.
class long_store_texts : public long_texts {
protected:
    void SetUp() override {
        const std::filesystem::path assets = folder.path() / "assets";
        std::filesystem::copy("assets", assets, std::filesystem::copy_options::recursive);
        const nlohmann::json catalogue = {
            {"boosts",
             {{{"id", "boost"}, {"name", long_text("Boostname", hundred_kb)}, {"description", "One level up."},
               {"level", 10}}}},
            {"skins",
             {{{"id", "long_skin"}, {"name", long_text("Skinname", hundred_kb)}, {"description", "Long."}},
              {{"id", "odd_skin"},
               {"name", "Odd"},
               {"description", long_text("Skindescription", hundred_kb)},
               {"class", long_text("Calling", hundred_kb)}},
              {{"id", "later_skin"}, {"name", "Later"}, {"description", "Not yet."}}}}};
        folder.write("assets/skins/catalog.json", catalogue.dump());
        const nlohmann::json on_sale = {{"products", {"boost", "long_skin", "odd_skin"}},
                                        {"listed", {"boost", "long_skin", "odd_skin", "later_skin"}},
                                        {"waiting", {{"later_skin", long_text("Waitingword", 60 * 1024)}}}};
        site.on("/store/on-sale.json", qm_test::website_answer::json(on_sale.dump()));
        assets_root = assets.string();
        more_settings = R"(, "site_url": ")" + site.url() + R"(")";
        long_texts::SetUp();
    }

    qm_test::test_website site;
};

TEST_F(long_store_texts, the_stores_rows_are_drawn_cut) {
    enter_world();
    program->seams.windows.store.toggle();
    ASSERT_TRUE(drawn("Boostname")) << qm_test::drawn_text_dump().substr(0, 3000);
    // Each row is as long as the cut lets it be: the player scrolls the list down to the next.
    const auto heading = qm_test::find_drawn("Skinschangehowyoulook");
    ASSERT_TRUE(heading);
    for (const char* beginning : {"Skinname", "Calling", "Skindescription", "Waitingword"}) {
        SCOPED_TRACE(beginning);
        EXPECT_TRUE(passes_until([&] {
            if (qm_test::was_drawn(beginning)) return true;
            scroll(heading->centre(), -1.0f);
            return false;
        })) << qm_test::drawn_text_dump().substr(0, 3000);
    }
}

}  // namespace
