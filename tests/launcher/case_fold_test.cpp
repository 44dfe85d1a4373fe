#include "launcher/case_fold.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using quillmere::launcher::fold_case;

TEST(case_fold, code_points_fold_as_unicode_simple_folding_has_them) {
    struct row {
        char32_t from, to;
    };
    const row rows[] = {
        {U'A', U'a'}, {U'Z', U'z'}, {U'a', U'a'}, {U'@', U'@'}, {U'[', U'['},
        {U'\u00C0', U'\u00E0'}, {U'\u00DE', U'\u00FE'}, {U'\u00D7', U'\u00D7'},  // Latin-1; the multiplication sign is no letter
        {U'\u00B5', U'\u03BC'},   // micro sign to mu
        {U'\u00DF', U'\u00DF'},   // sharp s stays: "ss" is full folding
        {U'\u1E9E', U'\u00DF'},   // capital sharp s
        {U'\u0100', U'\u0101'}, {U'\u0101', U'\u0101'}, {U'\u012E', U'\u012F'},  // pairs that alternate
        {U'\u0130', U'\u0130'},   // dotted capital I folds only in Turkic use
        {U'\u0178', U'\u00FF'},   // Y with diaeresis, far from its small letter
        {U'\u03A3', U'\u03C3'}, {U'\u03C2', U'\u03C3'},  // sigma, and final sigma
        {U'\u0410', U'\u0430'}, {U'\u0400', U'\u0450'},  // Cyrillic
        {U'\u10A0', U'\u2D00'},   // Georgian
        {U'\u13F8', U'\u13F0'}, {U'\uAB70', U'\u13A0'},  // Cherokee folds to its capitals
        {U'\u1F88', U'\u1F80'},   // Greek with prosgegrammeni
        {U'\u2126', U'\u03C9'}, {U'\u212A', U'k'}, {U'\u212B', U'\u00E5'},  // ohm, kelvin, angstrom signs
        {U'\u24B6', U'\u24D0'},   // circled letters
        {U'\uFF21', U'\uFF41'},   // full-width
        {U'\U00010400', U'\U00010428'}, {U'\U0001E921', U'\U0001E943'},  // Deseret, Adlam
        {U'\U0001E922', U'\U0001E922'}, {U'\U0010FFFF', U'\U0010FFFF'},
    };
    for (const row& r : rows) EXPECT_EQ(static_cast<std::uint32_t>(fold_case(r.from)), static_cast<std::uint32_t>(r.to)) << std::hex << static_cast<std::uint32_t>(r.from);
}

// A folded code point is its own fold: one pass makes any two names that match compare equal.
TEST(case_fold, folding_twice_changes_nothing) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const char32_t once = fold_case(c);
        ASSERT_EQ(static_cast<std::uint32_t>(fold_case(once)), static_cast<std::uint32_t>(once)) << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(case_fold, texts_fold_each_code_point_and_keep_what_is_not_utf8) {
    EXPECT_EQ(fold_case(std::string("Data/ÄB/Ω.TXT")), "data/äb/ω.txt");
    EXPECT_EQ(fold_case(std::string("\u212Aelvin")), "kelvin");  // three bytes become one
    EXPECT_EQ(fold_case(std::string("")), "");
    // Cut short, overlong, a surrogate and a stray continuation byte: each byte stays, the rest folds.
    for (const std::string& bad : {std::string("A\xC3"), std::string("A\xC0\x81"), std::string("A\xED\xA0\x80"), std::string("A\x80")})
        EXPECT_EQ(fold_case(bad), "a" + bad.substr(1)) << bad.size();
}

}  // namespace
