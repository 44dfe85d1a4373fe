/*
 * Checks the store from its text parsers up to whole purchases. The parser tests feed strings
 * straight in; the panel tests draw a real store_panel frame by frame against a local test website
 * and an unconnected client, and read the result from the panel's state, the client's login token,
 * the saved token file and the requests the website received. Answers arrive in the background and
 * take effect in a drawn frame, so tests draw until a condition holds instead of checking right
 * after an action. The Steam tests add a fake Steam API whose overlay answers are queued by hand.
 * Sign-in comes before opening the window wherever a token refresh or a purchase is expected.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game/net/client.hpp"
#include "game/net/message_ids.hpp"
#include "game/net/sign_in_token.hpp"
#include "game/net/steam_session.hpp"
#include "game/net/wire.hpp"
#include "game/ui/panels/store_catalogue.hpp"
#include "game/ui/panels/store_panel.hpp"
#include "platform/socket.hpp"
#include "platform/web_page.hpp"
#include "tests/game/panels/store_fixtures.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/fake_steam_api.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/base64.hpp"
#include "tools/test_website.hpp"

namespace {

using namespace std::chrono_literals;
using quillmere::store_panel;
using quillmere::store_product;
using qm_test::website_answer;
namespace net = quillmere::net;
using json = nlohmann::json;

// ---- the catalogue and the on-sale list as text

std::vector<std::string> ids(const std::vector<store_product>& products) {
    std::vector<std::string> out;
    // A level other than zero is appended, so one string shows both the id and the kind: level 60
    // gives "boost60:60", while a skin, with level 0, gives just "ember".
    for (const auto& p : products) out.push_back(p.id + (p.level ? ":" + std::to_string(p.level) : ""));
    return out;
}

// One fault anywhere empties the whole catalogue and keeps none of the good entries: a skin "a"
// followed by the number 3 yields no products, not "a".
TEST(store_catalogue, reads_boosts_then_skins_and_empties_on_any_fault) {
    struct row {
        const char* what;
        std::string text;
        std::vector<std::string> want;
    };
    // Levels are cut to whole numbers and held within a 32-bit int: 70.9 becomes 70, and both
    // 1e300 and 18446744073709551615 become 2147483647. The junk row passes its length, 13,
    // because a plain literal would end at the NUL byte. The nesting row opens 100000 arrays and
    // closes none, which must neither crash the parser nor exhaust the stack.
    const std::vector<row> rows{
        {"boosts first, then skins, each in file order",
         R"({"skins":[{"id":"s1","class":"magician"},{"id":"s2"}],"boosts":[{"id":"b60","level":60},{"id":"b70","level":70.9}]})",
         {"b60:60", "b70:70", "s1", "s2"}},
        {"level true counts as one, absent as a skin", R"({"boosts":[{"id":"t","level":true},{"id":"z"}],"skins":[]})",
         {"t:1", "z"}},
        {"a huge level stays a boost", R"({"boosts":[{"id":"h","level":1e300},{"id":"u","level":18446744073709551615}],"skins":[]})",
         {"h:2147483647", "u:2147483647"}},
        {"no skins key sells nothing", R"({"boosts":[{"id":"b","level":5}]})", {}},
        {"a skin that is not an object", R"({"skins":[{"id":"a"}, 3]})", {}},
        {"an id that is not a string", R"({"skins":[{"id":7}]})", {}},
        {"a class that is not a string", R"({"skins":[{"id":"a","class":["x"]}]})", {}},
        {"a level that is text", R"({"boosts":[{"id":"b","level":"60"}],"skins":[]})", {}},
        {"top level an array", R"([{"skins":[]}])", {}},
        {"truncated", R"({"skins":[{"id":"a","name":"Ember)", {}},
        {"empty text", "", {}},
        {"nul bytes and junk", std::string("{\"skins\":[\0]}", 13), {}},
        {"deep nesting", std::string(100000, '[') , {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(ids(quillmere::parse_store_catalogue(r.text)), r.want);
    }
    // The rows above compare only ids and levels, so the display fields are checked here. The
    // extra "models" key must not count as a fault.
    const auto full = quillmere::parse_store_catalogue(
        R"({"skins":[{"id":"ember","name":"Ember Robes","class":"magician","description":"Warm.","models":{"humans":"x.glb"}}]})");
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].name, "Ember Robes");
    EXPECT_EQ(full[0].class_name, "magician");
    EXPECT_EQ(full[0].description, "Warm.");
}

TEST(store_catalogue, on_sale_answer_needs_a_products_array) {
    // A bad answer gives no value at all, which differs from an empty list: the panel keeps its
    // rows on the first and hides everything on the second.
    EXPECT_FALSE(quillmere::parse_on_sale(R"({"listed":["a"]})"));
    EXPECT_FALSE(quillmere::parse_on_sale(R"({"products":"a"})"));
    EXPECT_FALSE(quillmere::parse_on_sale("{\"products\":[\"a\""));
    EXPECT_FALSE(quillmere::parse_on_sale("[]"));
    // Unlike the catalogue, this parser drops bad entries one by one: 1 and null leave "a" and "b"
    // on sale, the object leaves "listed" with "a" and "c", and the number under "d" leaves only
    // the text for "c".
    const auto a = quillmere::parse_on_sale(
        R"({"products":["a",1,null,"b"],"listed":["a","c",{}],"waiting":{"c":"in May","d":5},"other":1})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->on_sale, (std::set<std::string>{"a", "b"}));
    ASSERT_TRUE(a->listed);
    EXPECT_EQ(*a->listed, (std::set<std::string>{"a", "c"}));
    EXPECT_EQ(a->waiting, (std::map<std::string, std::string>{{"c", "in May"}}));
    // An empty products array is a valid answer. A missing "listed" stays without a value so that
    // the panel can fall back to the products, and a "waiting" that is not an object counts as
    // empty.
    const auto b = quillmere::parse_on_sale(R"({"products":[],"waiting":[1]})");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->listed);
    EXPECT_TRUE(b->waiting.empty());
}

TEST(store_catalogue, url_component_leaves_only_unreserved_bytes) {
    EXPECT_EQ(quillmere::url_component("ember_robes-2.x~"), "ember_robes-2.x~");
    // A space becomes %20 and not a plus sign.
    EXPECT_EQ(quillmere::url_component("a&b=c?d/e#f g"), "a%26b%3Dc%3Fd%2Fe%23f%20g");
    // Encoding works on bytes, not characters: the two UTF-8 bytes of one accented letter give two
    // escapes, and the newline keeps its leading zero as %0A.
    EXPECT_EQ(quillmere::url_component("\xC3\xA9\n"), "%C3%A9%0A");
}

// ---- the panel against the test website

using qm_test::panel_env;

// Tests pick products by position in this list: 0 is boost60, 1 ember, 2 frost and 3 cloak. An
// entry added or moved here shifts those indices.
const char* catalogue_text = R"({
  "boosts": [{"id": "boost60", "name": "Level 60", "description": "Up to 60.", "level": 60}],
  "skins": [
    {"id": "ember", "name": "Ember Robes", "class": "magician", "description": "Warm."},
    {"id": "frost", "name": "Frost Mail", "class": "warrior", "description": "Cold."},
    {"id": "cloak", "name": "Plain Cloak", "description": "For all."}
  ]})";

// Holds one closed panel, ready for a magician and pointed at the test website. Nobody is signed
// in yet and no on-sale answer is set, so each test supplies what it needs before it opens the
// window.
class store : public panel_env {
protected:
    void SetUp() override {
        // The base has to run first: it points APPDATA at the temporary folder and replaces the
        // browser opener, so that saved tokens and opened pages stay within the test.
        panel_env::SetUp();
        write_catalogue(catalogue_text);
        panel.asset_root = assets_root();
        // The trailing slash must not end up doubled in the addresses the panel builds; the
        // browser purchase test compares the start of the whole address.
        panel.set_site(site.url() + "/");
        panel.set_wearer("magician", "", {});
        // The refreshed token has the subject "acct 7" and the tag "r". Tests signed in to that
        // account see it replace their first token once the refresh is taken.
        site.on("/game/token/refresh", website_answer::json(R"({"token":")" + token_for("acct 7", "r") + R"("})"));
    }

    void frame() {
        ui.frame([&] { panel.draw({1280.0f, 720.0f}, client); });
    }
    // Frames until `done` holds (the website answers on threads of its own).
    bool frames_until(const std::function<bool()>& done) {
        // Each try draws first and checks afterwards, so the condition sees whatever that frame
        // took in. The result is false when ten seconds pass without it holding.
        return qm_test::wait_until([&] {
            frame();
            return done();
        }, 10s);
    }
    // Opens the window and waits until the on-sale list and the token refresh are taken.
    void open_and_settle() {
        // toggle flips the window, so this helper expects it to be closed.
        panel.toggle();
        // A failed ASSERT leaves only this helper, not the test that called it; the test then runs
        // on and fails at its own checks.
        ASSERT_TRUE(frames_until([&] { return !panel.asking_on_sale() && !panel.refreshing(); }));
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    qm_test::imgui_harness ui{ImVec2(1280, 720)};
    // Being a member of the derived fixture, the panel is destroyed before the website, the client
    // and the temporary folder of panel_env.
    store_panel panel;
};

TEST_F(store, before_any_answer_every_product_is_offered_and_a_good_answer_narrows_it) {
    // With no answer ever coming, the panel stays in its first state, so a single frame is enough
    // and there is nothing to wait for.
    site.on("/store/on-sale.json", website_answer::never());
    sign_in("acct 7");
    panel.toggle();
    frame();
    EXPECT_EQ(ids(panel.products()), (std::vector<std::string>{"boost60:60", "ember", "frost", "cloak"}));
    for (const auto& p : panel.products()) EXPECT_TRUE(panel.is_listed(p)) << p.id;
    // The last listed skin that suits a magician.
    EXPECT_EQ(panel.selected(), "cloak");
}

TEST_F(store, on_sale_answers_change_the_rows_only_with_a_products_array) {
    struct row {
        const char* what;
        website_answer answer;
        std::vector<std::string> shown;  // after the answer
    };
    // The rows share one panel, so each starts from what the one before left. The empty products
    // array hides everything, and the rows after it expect that to last; several of them name
    // "frost", which would show up if a bad answer were taken. "ghost" is on sale but not in the
    // catalogue, so it gets no row. Reordering the rows changes what they should expect.
    const std::vector<row> rows{
        {"products without listed", website_answer::json(R"({"products":["ember","boost60","ghost"]})"),
         {"boost60", "ember"}},
        {"listed shows waiting products", website_answer::json(R"({"products":["ember"],"listed":["ember","frost"]})"),
         {"ember", "frost"}},
        {"empty products hides all", website_answer::json(R"({"products":[]})"), {}},
        {"no products array changes nothing", website_answer::json(R"({"listed":["frost"]})"), {}},
        {"truncated JSON changes nothing", website_answer::json(R"({"products":["frost")"), {}},
        {"a refusal changes nothing", website_answer::with_status(500, R"({"products":["frost"]})"), {}},
        {"a hostile giant body changes nothing",
         website_answer::json("{\"products\":[\"" + std::string(200000, 'x') + "\"]}"), {}},
    };
    sign_in("acct 7");
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        site.on("/store/on-sale.json", r.answer);
        // Counted before the window opens, so that the wait below is for a request made by this
        // row and not an earlier one.
        const std::size_t before = site.request_count();
        panel.toggle();  // open: asks
        ASSERT_TRUE(site.wait_for_requests(before + 1));
        // Give the answer time to land, then take it in a drawn frame.
        std::this_thread::yield();
        ASSERT_TRUE(frames_until([&] { return !panel.asking_on_sale(); }));
        std::vector<std::string> shown;
        for (const auto& p : panel.products())
            if (panel.is_listed(p)) shown.push_back(p.id);
        EXPECT_EQ(shown, r.shown);
        // Only an opening asks for the list, so the window has to be closed before the next row
        // can ask again.
        panel.toggle();  // close
    }
}

TEST_F(store, waiting_text_and_selection_follow_the_answer) {
    site.on("/store/on-sale.json",
            website_answer::json(R"({"products":["ember"],"listed":["ember","frost"],"waiting":{"frost":"back in May"}})"));
    sign_in("acct 7");
    panel.toggle();
    EXPECT_TRUE(frames_until([&] { return !panel.asking_on_sale(); }));
    frame();
    // "cloak" was chosen first and is no longer shown: the last listed skin for a magician.
    EXPECT_EQ(panel.selected(), "ember");
    // Index 2 is frost. It is in "listed" but not in "products", so it is shown without being for
    // sale. It is a warrior's skin, which is why the selection above fell on ember.
    const auto& frost = panel.products()[2];
    EXPECT_TRUE(panel.is_listed(frost));
    EXPECT_FALSE(panel.is_on_sale(frost));
}

TEST_F(store, refresh_runs_once_per_opening_and_saves_only_a_remembered_token) {
    site.on("/store/on-sale.json", website_answer::json(R"({"products":[]})"));
    sign_in("acct 7");
    panel.toggle();
    // The refreshed token reaches the client even when nothing is saved on disk; only the file
    // depends on an earlier token being there.
    ASSERT_TRUE(frames_until([&] { return client.login_token() == token_for("acct 7", "r"); }));
    EXPECT_EQ(net::load_token(), "") << "no saved token: the fresh one is not written";
    // More frames in the same opening must not ask again.
    frames(5);
    EXPECT_EQ(count_requests("/game/token/refresh"), 1u);

    // Any saved token marks the player as remembered. Its text need not match the token in use, as
    // the refresh replaces it all the same.
    net::save_token("old.saved.token");
    // The first toggle closes the window and the second opens it again, which starts the second
    // refresh.
    panel.toggle();
    panel.toggle();
    // The website counts a request before the panel has taken its answer, so the count alone would
    // be too early to read the file.
    ASSERT_TRUE(frames_until([&] { return count_requests("/game/token/refresh") == 2u && net::load_token() != "old.saved.token"; }));
    EXPECT_EQ(net::load_token(), token_for("acct 7", "r"));

    // One that cannot be saved is said with the file and why; the older one stays.
    net::save_token("old.saved.token");
    // The folder takes the name of the temporary file beside the token. The folder inside it keeps
    // it from being empty, so a plain remove cannot clear it out of the way.
    std::filesystem::create_directories(net::token_path() + ".tmp/inside");
    // Capturing starts only now, and the whole text is compared below, so the failed save must
    // print exactly one message.
    qm_test::capture_cout console;
    panel.toggle();
    panel.toggle();
    ASSERT_TRUE(frames_until([&] { return console.red_lines() > 0; }));
    EXPECT_EQ(console.text(), "\033[31mquillmere-online: could not save the sign-in token " + net::token_path() +
                                  ": a folder named token.tmp lies beside it\033[0m\n");
    EXPECT_EQ(net::load_token(), "old.saved.token");
    EXPECT_EQ(count_requests("/game/token/refresh"), 3u);
}

TEST_F(store, browser_purchase_opens_an_encoded_page_and_takes_the_token) {
    site.on("/store/on-sale.json", website_answer::json(R"({"products":["boost60","cloak"]})"));
    sign_in("acct 7");
    // Settling first lets the refresh finish, so the client holds the "r" token before the
    // purchase and a later change can only come from the purchase.
    open_and_settle();
    const store_product& boost = panel.products()[0];
    panel.buy(boost, client);
    EXPECT_EQ(panel.status(), "Finish in your browser.");
    EXPECT_EQ(panel.pending_product(), "boost60");
    ASSERT_EQ(opened().size(), 1u);
    const std::string page = opened()[0];
    // Only the start is compared, because the listener's port differs from run to run. The account
    // is the subject of the login token, with its space written as %20.
    EXPECT_EQ(page.rfind(site.url("/store/buy/boost60?account=acct%207&port="), 0), 0u) << page;

    // A second Buy while one runs does nothing.
    panel.buy(panel.products()[3], client);
    EXPECT_EQ(opened().size(), 1u);

    EXPECT_EQ(client.login_token(), token_for("acct 7", "r"));
    const std::string bought = token_for("acct 7", "bought");
    // This call blocks the test's thread until the listener has answered, and no frame is drawn
    // meanwhile, so the listener must answer without help from draw. The panel takes the token in
    // a later frame.
    ASSERT_TRUE(browser_posts_token(page, bought));
    ASSERT_TRUE(frames_until([&] { return panel.pending_product().empty(); }));
    EXPECT_EQ(panel.status(), "Thank you! It is yours.");
    EXPECT_EQ(client.login_token(), bought) << "sent to the game server";
    EXPECT_EQ(net::load_token(), "") << "the player chose not to be remembered";
}

TEST_F(store, browser_purchase_saves_over_a_remembered_token_and_cancel_ends_it) {
    site.on("/store/on-sale.json", website_answer::json(R"({"products":["boost60"]})"));
    // This token only marks the player as remembered. The refresh writes over it during
    // open_and_settle, and the purchase then writes over that one.
    net::save_token("remembered.token.x");
    sign_in("acct 7");
    open_and_settle();
    panel.buy(panel.products()[0], client);
    ASSERT_TRUE(browser_posts_token(opened().back(), token_for("acct 7", "b2")));
    ASSERT_TRUE(frames_until([&] { return panel.pending_product().empty(); }));
    EXPECT_EQ(net::load_token(), token_for("acct 7", "b2"));

    panel.buy(panel.products()[0], client);
    // The address is kept because the post below goes to this purchase's own port, after cancel
    // has closed the listener there.
    const std::string page = opened().back();
    panel.cancel();
    EXPECT_TRUE(panel.pending_product().empty());
    EXPECT_EQ(panel.status(), "");
    EXPECT_FALSE(browser_posts_token(page, token_for("acct 7", "late"))) << "no listener after cancel";
    // Drawing on after the cancel shows that no late result brings back a status or changes the
    // token.
    frames(3);
    EXPECT_EQ(panel.status(), "");
    EXPECT_EQ(client.login_token(), token_for("acct 7", "b2"));
}

TEST_F(store, the_purchase_page_opens_only_on_a_secure_or_local_site) {
    site.on("/store/on-sale.json", website_answer::never());
    sign_in("acct 7");
    panel.toggle();
    frame();
    // The scheme and the host both count: plain http to another host is refused, and so is ftp
    // although it names the local machine. Each refusal must leave a status for the player and no
    // purchase pending, or the next address would be blocked by it.
    for (const char* address : {"http://shop.example", "ftp://127.0.0.1", "javascript:alert(1)"}) {
        panel.set_site(address);
        panel.buy(panel.products()[0], client);
        EXPECT_TRUE(panel.pending_product().empty()) << address;
        EXPECT_FALSE(panel.status().empty()) << address;
    }
    EXPECT_TRUE(opened().empty());
}

TEST_F(store, without_a_token_nothing_is_bought_or_refreshed) {
    site.on("/store/on-sale.json", website_answer::json(R"({"products":["boost60"]})"));
    // There is no sign_in before this, so the client holds no token: opening must not ask for a
    // refresh, and buy must return without a page or a pending product.
    panel.toggle();
    frames(3);
    panel.buy(panel.products()[0], client);
    EXPECT_TRUE(panel.pending_product().empty());
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(count_requests("/game/token/refresh"), 0u);
}

TEST_F(store, a_refresh_begun_before_a_purchase_token_does_not_replace_it) {
    site.on("/store/on-sale.json", website_answer::json(R"({"products":["boost60"]})"));
    // The delay keeps the refresh on its way while the purchase is made and finished, so its older
    // token lands last.
    site.on("/game/token/refresh",
            website_answer::json(R"({"token":")" + token_for("acct 7", "old") + R"("})").after(400ms));
    sign_in("acct 7");
    panel.toggle();
    ASSERT_TRUE(frames_until([&] { return !panel.asking_on_sale(); }));
    // Had the refresh already been taken, the rest of the test would pass without trying the
    // overlap.
    ASSERT_TRUE(panel.refreshing());
    panel.buy(panel.products()[0], client);
    ASSERT_TRUE(browser_posts_token(opened().back(), token_for("acct 7", "new")));
    // Both have to be over before the token is checked, since the stale answer may come after the
    // purchase is done.
    ASSERT_TRUE(frames_until([&] { return panel.pending_product().empty() && !panel.refreshing(); }));
    frames(2);
    EXPECT_EQ(client.login_token(), token_for("acct 7", "new"));
}

// The player logs out and signs in to another account while the refresh or the purchase page
// is still on its way: the first account's token neither replaces the session's nor the saved one.
TEST_F(store, a_token_for_another_account_than_the_one_signed_in_is_neither_sent_nor_saved) {
    site.on("/store/on-sale.json", website_answer::json(R"({"products":["boost60"]})"));
    // The delay leaves time to switch accounts while the refresh for "acct 7" is still on its way.
    site.on("/game/token/refresh", website_answer::json(R"({"token":")" + token_for("acct 7", "r") + R"("})").after(300ms));
    net::save_token("remembered.token.x");
    sign_in("acct 7");
    panel.toggle();
    frame();
    ASSERT_TRUE(panel.refreshing());
    // A second sign-in on the same client stands for the account switch; its token has the subject
    // "acct 8" and an empty tag.
    sign_in("acct 8");
    ASSERT_TRUE(frames_until([&] { return !panel.refreshing(); }));
    frames(2);
    EXPECT_EQ(client.login_token(), token_for("acct 8", "")) << "the refresh was for acct 7";
    // A remembered token would normally be overwritten by a refresh. It stays because the answer's
    // subject is not the account now signed in.
    EXPECT_EQ(net::load_token(), "remembered.token.x");

    // The refresh now fails, so the second half depends on the purchase token alone.
    site.on("/game/token/refresh", website_answer::with_status(500));
    sign_in("acct 7");
    panel.toggle();
    panel.toggle();
    ASSERT_TRUE(frames_until([&] { return !panel.asking_on_sale(); }));
    panel.buy(panel.products()[0], client);
    ASSERT_EQ(panel.pending_product(), "boost60");
    sign_in("acct 8");
    ASSERT_TRUE(browser_posts_token(opened().back(), token_for("acct 7", "bought")));
    ASSERT_TRUE(frames_until([&] { return panel.pending_product().empty(); }));
    // The purchase itself went through for the first account, so the player is still thanked
    // although the token is dropped.
    EXPECT_EQ(panel.status(), "Thank you! It is yours.");
    EXPECT_EQ(client.login_token(), token_for("acct 8", "")) << "the purchase was for acct 7";
    EXPECT_EQ(net::load_token(), "remembered.token.x");
}

// ---- Steam

class store_steam : public store {
protected:
    void SetUp() override {
        store::SetUp();
        // The variable belongs to the whole process. An empty optional records that it was not
        // set, so that TearDown removes it again instead of leaving an empty text.
        saved_app_ = std::getenv("SteamAppId") ? std::optional<std::string>(std::getenv("SteamAppId")) : std::nullopt;
        ::setenv("SteamAppId", "480", 1);
        testing::internal::CaptureStdout();
        // The result is kept and asserted only after the capture has ended; an ASSERT that
        // returned in between would leave stdout captured for the tests that follow.
        started_ = steam.start();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started_);
        panel.set_steam(&steam);
        site.on("/store/on-sale.json", website_answer::json(R"({"products":["boost60","cloak","ember"]})"));
        sign_in("acct 7");
        open_and_settle();
    }
    void TearDown() override {
        if (saved_app_) ::setenv("SteamAppId", saved_app_->c_str(), 1); else ::unsetenv("SteamAppId");
        store::TearDown();
    }
    void overlay_answers(std::uint64_t order, bool authorised) {
        // The app id 480 is the one SetUp puts in SteamAppId. The answer is only queued here; pump
        // delivers it, and the tests draw a frame afterwards for the panel to act on it.
        api->callbacks.push_back(qm_test::fake_steam_api::micro_txn(480, order, authorised));
        steam.pump();
    }
    json last_body(const std::string& path) const {
        // The last matching request wins, and the value stays null when there is none. A body that
        // is not JSON gives a discarded value instead of an exception.
        json out;
        for (const auto& r : site.requests())
            if (r.path == path) out = json::parse(r.body, nullptr, false);
        return out;
    }

    std::shared_ptr<qm_test::fake_steam_api> api = std::make_shared<qm_test::fake_steam_api>();
    // The session shares the fake with the test, so callbacks queued on api are the ones its pump
    // finds. api has to be declared before it.
    quillmere::steam_session steam{api};
    std::optional<std::string> saved_app_;
    bool started_ = false;
};

TEST_F(store_steam, purchase_runs_buy_overlay_finish_and_drops_other_orders) {
    site.on("POST", "/game/steam/buy", website_answer::json(R"({"order":"4242"})"));
    site.on("POST", "/game/steam/finish",
            website_answer::json(R"({"state":"completed","token":")" + token_for("acct 7", "steam") + R"("})"));
    panel.buy(panel.products()[0], client);
    EXPECT_EQ(panel.status(), "Asking Steam...");
    // The website sends the order as the text "4242" and the panel holds it as a number, the form
    // in which the overlay names it. The finish request below sends it as text again.
    ASSERT_TRUE(frames_until([&] { return panel.steam_order() == 4242u; }));
    EXPECT_EQ(panel.status(), "Confirm the purchase in the Steam overlay.");
    const json asked = last_body("/game/steam/buy");
    EXPECT_EQ(asked["product"], "boost60");
    EXPECT_EQ(asked["language"], "german");
    EXPECT_TRUE(opened().empty()) << "Steam purchases never open the browser";

    // Close the window; the purchase goes on.
    panel.toggle();
    overlay_answers(99, true);  // another order: dropped
    // The window is closed, but frames still have to be drawn: draw is what moves a running
    // purchase on.
    frame();
    EXPECT_EQ(panel.steam_order(), 4242u);
    overlay_answers(4242, true);
    frame();
    // One frame is enough to leave the overlay step, but the purchase stays pending until the
    // website has answered the finish request.
    EXPECT_EQ(panel.status(), "Finishing the purchase...");
    ASSERT_TRUE(frames_until([&] { return panel.pending_product().empty(); }));
    EXPECT_EQ(panel.status(), "Thank you! It is yours.");
    EXPECT_EQ(client.login_token(), token_for("acct 7", "steam"));
    const json finish = last_body("/game/steam/finish");
    EXPECT_EQ(finish["order"], "4242");
    EXPECT_EQ(finish["authorised"], true);
    EXPECT_EQ(net::load_token(), "");
}

TEST_F(store_steam, cancelled_overlay_and_website_failures_end_the_purchase) {
    site.on("POST", "/game/steam/buy", website_answer::json(R"({"order":"7"})"));
    site.on("POST", "/game/steam/finish", website_answer::json(R"({"state":"cancelled"})"));
    panel.buy(panel.products()[0], client);
    ASSERT_TRUE(frames_until([&] { return panel.steam_order() == 7u; }));
    // A refusal in the overlay is also reported to the website, so the status changes twice:
    // "Cancelled." at once, then "Nothing was bought." when the finish answer is in.
    overlay_answers(7, false);
    frame();
    EXPECT_EQ(panel.status(), "Cancelled.");
    ASSERT_TRUE(frames_until([&] { return panel.pending_product().empty(); }));
    EXPECT_EQ(panel.status(), "Nothing was bought.");
    EXPECT_EQ(client.login_token(), token_for("acct 7", "r")) << "no token in the answer: the refreshed one stays";

    // An error text in the website's answer is shown to the player as it is.
    site.on("POST", "/game/steam/buy", website_answer::json(R"({"error":"Out of stock."})", 409));
    panel.buy(panel.products()[0], client);
    ASSERT_TRUE(frames_until([&] { return panel.pending_product().empty(); }));
    EXPECT_EQ(panel.status(), "Out of stock.");

    // The header promises 40 bytes and only 5 follow, so the answer is cut off. The purchase must
    // end without an order, and the wording of the status is left open.
    site.on("POST", "/game/steam/buy", website_answer::bytes("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"ord"));
    panel.buy(panel.products()[0], client);
    ASSERT_TRUE(frames_until([&] { return panel.pending_product().empty(); }));
    EXPECT_FALSE(panel.status().empty());
    EXPECT_EQ(panel.steam_order(), 0u);
}

TEST_F(store_steam, a_silent_overlay_times_out_and_its_late_approval_is_still_finished) {
    site.on("POST", "/game/steam/buy", website_answer::json(R"({"order":"55"})"));
    site.on("POST", "/game/steam/finish",
            website_answer::json(R"({"state":"completed","token":")" + token_for("acct 7", "late") + R"("})"));
    // This limit is for the overlay's answer, and 50 ms makes it run out quickly.
    panel.set_steam_wait(50ms);
    panel.buy(panel.products()[0], client);
    ASSERT_TRUE(frames_until([&] { return panel.steam_order() == 55u; }));
    ASSERT_TRUE(frames_until([&] { return panel.pending_product().empty(); }));
    EXPECT_EQ(panel.status(), "Steam did not answer, so the purchase was given up.");
    // Giving up sends nothing to the website, so the order can still be finished if the approval
    // comes later.
    EXPECT_EQ(count_requests("/game/steam/finish"), 0u);

    overlay_answers(55, true);
    // The pending product was already empty after the timeout, so the request count is what shows
    // that the late approval was acted on.
    ASSERT_TRUE(frames_until([&] { return count_requests("/game/steam/finish") == 1u && panel.pending_product().empty(); }));
    EXPECT_EQ(panel.status(), "Thank you! It is yours.");
    EXPECT_EQ(client.login_token(), token_for("acct 7", "late"));

    // Cancelled while confirming: the store is free again at once.
    site.on("POST", "/game/steam/buy", website_answer::json(R"({"order":"56"})"));
    // Ten minutes is longer than the test waits for anything, so only cancel can end this
    // purchase.
    panel.set_steam_wait(10min);
    panel.buy(panel.products()[0], client);
    ASSERT_TRUE(frames_until([&] { return panel.steam_order() == 56u; }));
    panel.cancel();
    EXPECT_TRUE(panel.pending_product().empty());
    overlay_answers(56, false);  // a refusal of a given-up order asks nothing
    frames(3);
    // The one request counted is from order 55. A late approval is finished, but a late refusal
    // has nothing to finish.
    EXPECT_EQ(count_requests("/game/steam/finish"), 1u);
}

}  // namespace
