/*
 * Runs a table of strings through orv::printable, covering control characters, malformed UTF-8 and
 * text that must come back unchanged.
 */
#include "engine/core/printable.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(printable, replaces_what_could_steer_a_terminal_and_keeps_the_rest) {
    struct row {
        std::string in, out;
    };
    const row rows[] = {
        {"Ayla", "Ayla"},
        {"", ""},
        {"red\033[31m!", "red?[31m!"},                      // escape
        {"two\nlines\r\tand\x7f", "two?lines??and?"},        // C0 and DEL
        {"c1 \xC2\x9B" "31m", "c1 ?31m"},                    // CSI written as UTF-8
        {"lone \x9B byte", "lone ? byte"},                   // not UTF-8 at all
        {"cut \xE2\x82", "cut ??"},                          // truncated sequence
        {"overlong \xC0\xAF", "overlong ??"},
        {"surrogate \xED\xA0\x80", "surrogate ???"},
        {"M\xC3\xA9lis \xE2\x9C\xA8 \xF0\x9F\x90\x89", "M\xC3\xA9lis \xE2\x9C\xA8 \xF0\x9F\x90\x89"},  // kept
        {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},
        {std::string("nul\0in", 6), "nul?in"},
    };
    for (const row& r : rows) EXPECT_EQ(r.out, orv::printable(r.in)) << r.in;
}

}  // namespace
