#include "engine/core/json_depth.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

std::string nested(std::size_t depth, const std::string& inside = "1") {
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST(json_depth, counts_brackets_outside_strings) {
    struct row {
        std::string text;
        std::size_t depth;
    };
    const row rows[] = {
        {"", 0},
        {"12", 0},
        {R"({"a": [1, {"b": []}]})", 4},
        {R"(["[[[", "\"[[", {"k\\": "{{"}])", 2},
        {"]]]]" + nested(3), 3},  // stray closers do not go below zero
        {nested(300), 300},
        {"[" + nested(5) + "," + nested(7) + "]", 8},
        {R"([["x\\"], [[]]])", 3},  // an escaped backslash does not escape the quote after it
        {R"([["abc\)", 2},           // the text ends inside a string, after a backslash
        {R"([["abc)", 2},             // or without one
    };
    for (const auto& r : rows) EXPECT_EQ(orv::json_depth(r.text), r.depth) << r.text.substr(0, 40);
}

TEST(json_depth, parse_json_refuses_deep_text_before_building_it) {
    const std::string limit = nested(orv::max_json_depth);
    EXPECT_EQ(orv::parse_json(limit).dump().size(), limit.size());
    EXPECT_FALSE(orv::parse_json(limit, false).is_discarded());

    for (const std::size_t depth : {orv::max_json_depth + 1, std::size_t{1000000}}) {
        const std::string deep = nested(depth);
        EXPECT_TRUE(orv::parse_json(deep, false).is_discarded()) << depth;
        try {
            orv::parse_json(deep);
            ADD_FAILURE() << "no exception at depth " << depth;
        } catch (const nlohmann::json::exception& e) {
            // Readers catch json::exception (or std::exception) and report what() as for any bad file.
            EXPECT_STREQ(e.what(), "JSON nests deeper than 128 levels");
        }
    }
    // Text that is not JSON still fails the parser's own way.
    EXPECT_TRUE(orv::parse_json("[1,", false).is_discarded());
    EXPECT_THROW(orv::parse_json("[1,"), nlohmann::json::parse_error);
}

}  // namespace
