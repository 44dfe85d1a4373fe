#pragma once
// Pairs of releases whose paths take the names an updater might work under beside a file
// ("ab.new", "ab.old", a ".new" folder, the names inside the launcher's working area, names of
// 252 to 255 bytes), each of which must install whole over the other in both directions. The
// updater tests run the same table in process (killed at every step) and through the real
// launcher.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/release_fixture.hpp"

namespace qm_test {

struct release_pair {
    std::string name;  // for a test's name: letters, digits and '_'
    std::vector<std::pair<std::string, std::string>> one, two;  // path and content
};

inline std::vector<release_pair> tricky_release_pairs() {
    const std::string n252(252, 'n'), n255(255, 'm');
    return {
        {"dot_new_file", {{"ab.new", "ab.new of one"}, {"zz/f", "f of one"}}, {{"ab", "ab of two"}, {"zz/f", "f of two"}}},
        {"dot_old_file", {{"ab.old", "ab.old of one"}, {"zz/f", "f of one"}}, {{"ab", "ab of two"}, {"zz/f", "f of two"}}},
        {"dot_new_folder", {{"ab.new/c", "c of one"}, {"zz/f", "f of one"}}, {{"ab", "ab of two"}, {"zz/f", "f of two"}}},
        {"file_beside_its_dot_new_folder",
         {{"ab", "ab of one"}, {"ab.new/c", "c of one"}, {"ab.old", "ab.old of one"}},
         {{"ab.new", "ab.new of two"}, {"ab.old/d", "d of two"}, {"ab", "ab of two"}}},
        {"working_area_names",
         {{"new/f0", "f0 of one"}, {"old/f1", "f1 of one"}, {"old/s0", "s0 of one"}, {"journal.json", "{}"}},
         {{"new", "new of two"}, {"old/f1", "f1 of two"}, {"old/r0", "r0 of two"}, {"journal.json.new", "[]"}, {"f0", "f0 of two"}}},
        {"names_of_252_to_255_bytes",
         {{"x", "x of one"}, {"d/" + n252, "252 of one"}},
         {{n252, "252 of two"}, {n255, "255 of two"}, {"d/" + n255, "d/255 of two"}, {"d/" + n252, "252 of two"}}},
        {"file_becomes_folder_of_its_working_names",
         {{"cfg", "a file"}, {"cfg.new", "cfg.new of one"}},
         {{"cfg/a", "a of two"}, {"cfg.new/b", "b of two"}, {"cfg.old", "cfg.old of two"}}},
    };
}

// gtest names a row by it.
inline void PrintTo(const release_pair& pair, std::ostream* out) { *out << pair.name; }

// The pair's releases, `one` versioned "1" and `two` "2".
inline std::pair<release_fixture, release_fixture> releases_of(const release_pair& pair) {
    std::pair<release_fixture, release_fixture> r;
    for (const auto& [path, content] : pair.one) r.first.add(path, content);
    for (const auto& [path, content] : pair.two) r.second.add(path, content);
    r.first.manifest.version = "1";
    r.second.manifest.version = "2";
    return r;
}

}  // namespace qm_test
