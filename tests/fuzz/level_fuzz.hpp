/*
 * Turns raw bytes into a JSON document, then a level, checks the level's numbers, and sends it
 * through the writer and reader a second time. A null result means the input was handled
 * acceptably, including input that is refused; otherwise the result is a string literal naming the
 * first fault found. The invariant check runs before the round trip, so a bad level is reported by
 * its own fault and not as a write or read failure.
 */
#pragma once
// Fuzz entry point for the level reader, shared by the libFuzzer target and the corpus replay
// test: any bytes either fail to parse, fail with one of the reader's own errors, or give a level
// that keeps the record's invariants and survives the writer and the reader again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "game/world/level/level_reader.hpp"
#include "game/world/level/level_writer.hpp"

namespace qm_fuzz {

inline bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline const char* level_invariant_fault(const quillmere::level& lv) {
    const auto& t = lv.terrain;
    // The grid has one more sample per side than its resolution: 4 gives 5 samples, so 25 heights,
    // and two paint layers need 50 weights. Widening before adding one avoids int overflow.
    const auto samples = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(t.resolution) + 1));
    if (!t.heights.empty() && t.heights.size() != samples * samples) return "heights do not fill the grid";
    if (!t.paint_weights.empty() && t.paint_weights.size() != t.paint_layers.size() * samples * samples)
        return "paint weights do not fill the grid";
    if (t.paint_layers.empty() && !t.paint_weights.empty()) return "weights without paint layers";
    for (const float h : t.heights)
        if (!std::isfinite(h)) return "a height is not finite";
    if (!std::isfinite(t.size) || !finite(t.checker_first)) return "terrain number not finite";
    for (const auto& slot : lv.monster_slots) {
        if (slot.drops.size() > 10) return "more than ten drops";
        for (const auto& d : slot.drops) {
            if (d.item.empty()) return "a drop without an item";
            // The chance test is a negated range so that NaN, which fails both comparisons, is
            // rejected too.
            if (!(d.chance >= 0.0f && d.chance <= 1.0f) || d.least < 1 || d.most < d.least || d.level < 0) return "drop out of range";
        }
        if (slot.level < 0 || slot.level > 40 || slot.least_coins < 0 || slot.most_coins < slot.least_coins)
            return "monster slot out of range";
    }
    if (lv.sky.sun_size < 0.0f || lv.sky.sun_size > 30.0f || lv.fog_bank.top < lv.fog_bank.bottom + 0.1f)
        return "sky or fog bank out of range";
    if (lv.horizon_wall.height < 4.0f || lv.horizon_wall.height > 200.0f) return "wall height out of range";
    for (const auto& b : lv.blockers)
        if (b.size.x < 0.05f || b.size.y < 0.05f || b.size.z < 0.05f || !finite(b.position)) return "blocker out of range";
    if (lv.spawns.empty()) return "no spawn point";
    return nullptr;
}

// The written document without the quantised heights.
inline nlohmann::json comparable(const quillmere::level& lv) {
    nlohmann::json doc = quillmere::level_to_json(lv);
    // Heights are left out of the comparison because quantising may shift them; the caller
    // compares their count instead.
    doc["terrain"].erase("heightmap");
    return doc;
}

inline const char* level_reader_one(const std::uint8_t* data, std::size_t size) {
    // With exceptions off, malformed text gives a discarded value, which ends the run as a normal
    // refusal.
    const auto document = nlohmann::json::parse(data, data + size, nullptr, false, false);
    if (document.is_discarded()) return nullptr;
    quillmere::level lv;
    try {
        lv = quillmere::level_from_json(document);
    } catch (const nlohmann::json::type_error& e) {
        // Id 302 is the library's error for a value of the wrong type; other type errors count as
        // faults.
        return e.id == 302 ? nullptr : "unexpected type error";
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 can match only at the start, making this a prefix
        // test.
        return std::string(e.what()).rfind("level was written by a newer editor (format ", 0) == 0 ? nullptr : "unexpected error";
    }
    if (const char* fault = level_invariant_fault(lv)) return fault;

    const std::string text = quillmere::level_to_json(lv).dump(2);
    quillmere::level back;
    try {
        back = quillmere::level_from_json(nlohmann::json::parse(text));
    } catch (const std::exception&) {
        return "a written level does not read back";
    }
    // Warnings are tolerated on the first read, but the writer's own output must cause none.
    if (!back.warnings.empty()) return "a written level reads back with warnings";
    if (back.terrain.heights.size() != lv.terrain.heights.size()) return "heights lost on the way back";
    if (comparable(back) != comparable(lv)) return "a written level reads back different";
    return nullptr;
}

}  // namespace qm_fuzz
