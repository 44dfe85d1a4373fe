// A browser purchase in the game program as main wires it, on a machine where no browser opens:
// the purchase page's address goes to the console and onto a line in the store that copies it,
// the website's answer posted to it finishes the purchase, and a listener that gives up leaves its
// reason in the store. The store is kept as screenshots/store_no_browser*.png.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/web_page.hpp"
#include "tests/game/app/program_fixture.hpp"
#include "tests/game/panels/store_fixtures.hpp"
#include "tests/support/capture_cout.hpp"

namespace {

class store_without_browser : public app_test::program_test {
protected:
    void SetUp() override {
        previous_opener_ = quillmere::platform::set_web_page_opener([this](const std::string& address) {
            std::lock_guard lock(mutex_);
            asked_.push_back(address);
            return false;
        });
        program_test::SetUp();
        if (HasFatalFailure()) return;
        program->store.set_site(site.url());
        program->client.send_login_token(qm_test::token_for("acct", ""));
        enter_world();
        program->seams.windows.store.toggle();
    }
    void TearDown() override {
        program_test::TearDown();
        quillmere::platform::set_web_page_opener(std::move(previous_opener_));
    }

    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    bool shown(const std::string& text) {
        return passes_until([&] { return qm_test::was_drawn(text); }, 60);
    }
    qm_test::test_website site;

private:
    quillmere::platform::web_page_opener previous_opener_;
    std::mutex mutex_;
    std::vector<std::string> asked_;
};

TEST_F(store_without_browser, the_purchase_page_is_printed_shown_to_copy_and_its_answer_still_counts) {
    ASSERT_TRUE(shown("Buy")) << qm_test::drawn_text_dump();
    std::string printed;
    {
        const qm_test::capture_cout console;
        ASSERT_TRUE(click_text("Buy"));
        printed = console.text();
    }
    ASSERT_EQ(asked().size(), 1u) << "Buy asked for no browser";
    const std::string page = asked()[0];
    EXPECT_NE(page.find("/store/buy/"), std::string::npos) << page;
    EXPECT_NE(printed.find("open this in a browser: " + page), std::string::npos)
        << "the address is not on the console: " << printed;

    ASSERT_TRUE(shown("No browser would open. Open this address in one:")) << qm_test::drawn_text_dump();
    EXPECT_TRUE(qm_test::was_drawn("Finish in your browser."));
    EXPECT_TRUE(qm_test::was_drawn(page.substr(0, 24))) << "the address line";
    ImGui::SetClipboardText("");
    ASSERT_TRUE(click_button("Copy##purchase_address"));
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), page);
    screenshot("store_no_browser");

    // The page, opened by hand, answers the listener: the purchase ends as with a browser.
    ASSERT_TRUE(qm_test::browser_posts_token(site.url(), page, qm_test::token_for("acct", "bought")));
    EXPECT_TRUE(shown("Thank you! It is yours."));
    EXPECT_FALSE(qm_test::was_drawn("No browser would open.")) << "the address outlived its purchase";
}

TEST_F(store_without_browser, a_listener_that_gives_up_shows_why) {
    program->store.set_listener_limits({std::chrono::milliseconds(1500), std::chrono::milliseconds(500)});
    ASSERT_TRUE(shown("Buy")) << qm_test::drawn_text_dump();
    ASSERT_TRUE(click_text("Buy"));
    ASSERT_TRUE(shown("No browser would open. Open this address in one:"));
    ASSERT_TRUE(passes_until([&] { return qm_test::was_drawn("the browser never came back"); }, 3000))
        << qm_test::drawn_text_dump();
    EXPECT_FALSE(qm_test::was_drawn("No browser would open.")) << "an address that nothing listens to any more";
    EXPECT_TRUE(qm_test::was_drawn("Buy")) << "the store takes another purchase";
    screenshot("store_no_browser_gave_up");
}

}  // namespace
