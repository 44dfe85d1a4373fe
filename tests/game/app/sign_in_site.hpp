#pragma once
// The website a player signs in on with a name and password, on loopback: it signs in whoever asks,
// and the test reads who that was. Its address goes into the player's settings.
//
//   app_test::sign_in_site website;
//   more_settings = website.settings();
//   EXPECT_EQ(website.signed_in_with(1), std::make_pair(std::string("demo"), std::string("demo")));
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "tools/test_website.hpp"

namespace app_test {

class sign_in_site {
public:
    sign_in_site() { site.on("POST", "/game/password-sign-in", qm_test::website_answer::json(R"({"token": "t0k3n"})")); }

    // The members of the player's settings that name it.
    std::string settings() const { return R"(, "site_url": ")" + site.url() + R"(")"; }

    // The name and password of the `asked`th sign-in (from 1); none when it never came.
    std::optional<std::pair<std::string, std::string>> signed_in_with(std::size_t asked) const {
        if (!site.wait_for_requests(asked, std::chrono::seconds(60))) return std::nullopt;
        const auto body = nlohmann::json::parse(site.requests().at(asked - 1).body, nullptr, false);
        if (!body.is_object() || !body.contains("login") || !body.contains("password")) return std::nullopt;
        const auto& login = body["login"];
        const auto& password = body["password"];
        if (!login.is_string() || !password.is_string()) return std::nullopt;
        return std::make_pair(login.get<std::string>(), password.get<std::string>());
    }

private:
    qm_test::test_website site;
};

}  // namespace app_test
