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

// The count bounds what the parser makes: never below the values a document holds.
TEST(json_extent, counts_at_least_every_value_and_nothing_inside_strings) {
    struct row {
        std::string text;
        std::size_t values;  // the count
        std::size_t held;    // the values the document holds
    };
    const row rows[] = {
        {"12", 1, 1},
        {"[]", 2, 1},
        {"[0,0,0]", 4, 4},
        {R"({"a": 1, "b": [2, 3]})", 5, 5},
        {R"([{}, {}, []])", 7, 4},
        {R"(["a,b", "[{", "q\"],", 7])", 5, 5},
        {R"({"k,[": {"x": [1, 2]}})", 5, 5},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(orv::json_extent_of(r.text).values, r.values) << r.text;
        const auto document = nlohmann::json::parse(r.text);
        std::size_t held = 0;
        const auto count = [&held](auto& self, const nlohmann::json& value) -> void {
            ++held;
            if (value.is_structured()) {
                for (const auto& inner : value) self(self, inner);
            }
        };
        count(count, document);
        EXPECT_EQ(held, r.held) << r.text;
        EXPECT_GE(r.values, held) << r.text;
    }
}

TEST(json_extent, parse_json_refuses_more_values_than_asked_before_building_them) {
    const auto zeros = [](std::size_t n) {
        std::string text = "[0";
        for (std::size_t i = 1; i < n; ++i) text += ",0";
        return text + "]";
    };
    // The array itself is one value.
    EXPECT_EQ(orv::parse_json(zeros(99), true, 100).size(), 99u);
    EXPECT_TRUE(orv::parse_json(zeros(100), false, 100).is_discarded());
    try {
        orv::parse_json(zeros(100), true, 100);
        ADD_FAILURE() << "no exception";
    } catch (const nlohmann::json::exception& e) {
        EXPECT_STREQ(e.what(), "JSON holds more than 100 values");
    }
    EXPECT_EQ(orv::parse_json(zeros(100000)).size(), 100000u) << "no limit unless one is asked for";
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
