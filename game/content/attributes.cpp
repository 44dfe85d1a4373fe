/*
 * Holds the arithmetic and the text form of a set of four character attributes. Index-based access
 * goes through the low byte of the index, and both set and addition keep results from going below
 * zero. Text is cut into name and value pairs by for_each_named_int32, which skips malformed
 * pairs, so parse_attributes returns whatever could be read and reports no error.
 */
#include "game/content/attributes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace quillmere {

namespace {

// An index of 256 therefore selects health again, while -1 becomes 255 and matches no field.
std::uint8_t low_byte(int index) { return static_cast<std::uint8_t>(index & 0xff); }

// Gives set a writable pointer to the chosen field, or null for a low byte above 3.
std::int32_t* field(attributes& set, int index) {
    switch (low_byte(index)) {
        case 0: return &set.health;
        case 1: return &set.strength;
        case 2: return &set.dexterity;
        case 3: return &set.intelligence;
        default: return nullptr;
    }
}

// Saturates so that huge grants never wrap around.
std::int32_t add_not_below_zero(std::int32_t a, std::int32_t b) {
    // Adding in 64 bits cannot overflow for two int32 values; the result is limited only
    // afterwards, so 2147483647 plus 1 stays 2147483647.
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum < 0) return 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

// Leading white space, a sign and digits; the rest is ignored. False when no number fits an int32.
bool read_int32(const std::string& text, std::int32_t& out) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start || errno == ERANGE) return false;
    // long long is wider than int32, so values strtoll accepts may still not fit. On failure out
    // keeps its former value.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

const char* attribute_name(int index) {
    switch (low_byte(index)) {
        case 1: return "strength";
        case 2: return "dexterity";
        case 3: return "intelligence";
        default: return "health";
    }
}

int parse_attribute_name(const std::string& text, bool& ok) {
    ok = true;
    if (text == "health") return attribute_health;
    if (text == "strength") return attribute_strength;
    if (text == "dexterity") return attribute_dexterity;
    if (text == "intelligence") return attribute_intelligence;
    ok = false;
    return attribute_health;
}

std::int32_t attributes::get(int index) const {
    switch (low_byte(index)) {
        case 0: return health;
        case 1: return strength;
        case 2: return dexterity;
        case 3: return intelligence;
        default: return 0;
    }
}

void attributes::set(int index, std::int32_t value) {
    if (std::int32_t* target = field(*this, index)) *target = std::max<std::int32_t>(value, 0);
}

bool attributes::meets(const attributes& requirement) const {
    return health >= requirement.health && strength >= requirement.strength &&
           dexterity >= requirement.dexterity && intelligence >= requirement.intelligence;
}

// Reports one attribute even if several fall short, in the order strength, dexterity,
// intelligence.
int attributes::first_failing(const attributes& requirement) const {
    if (strength < requirement.strength) return attribute_strength;
    if (dexterity < requirement.dexterity) return attribute_dexterity;
    if (intelligence < requirement.intelligence) return attribute_intelligence;
    return attribute_health;
}

bool attributes::empty() const { return health == 0 && strength == 0 && dexterity == 0 && intelligence == 0; }

attributes attributes::clamped() const {
    auto clamp = [](std::int32_t v) { return std::clamp<std::int32_t>(v, 0, 64); };
    return {clamp(health), clamp(strength), clamp(dexterity), clamp(intelligence)};
}

attributes& attributes::operator+=(const attributes& other) {
    health = add_not_below_zero(health, other.health);
    strength = add_not_below_zero(strength, other.strength);
    dexterity = add_not_below_zero(dexterity, other.dexterity);
    intelligence = add_not_below_zero(intelligence, other.intelligence);
    return *this;
}

// Goes through += so that both forms share the same limits; neither operand changes.
attributes operator+(const attributes& a, const attributes& b) {
    attributes sum = a;
    sum += b;
    return sum;
}

void for_each_named_int32(const std::string& text,
                          const std::function<void(const std::string& name, std::int32_t value)>& each) {
    std::size_t start = 0;
    // With <= the loop also visits an empty last piece, and it ends because start then becomes
    // size plus one.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string piece = text.substr(start, comma - start);
        start = comma + 1;
        const std::size_t colon = piece.find(':');
        // A colon at position 0 means the name is missing. From "strength:5,:3,foo,health: 2x"
        // only strength 5 and health 2 reach the callback. Names are not trimmed.
        if (piece.empty() || colon == std::string::npos || colon == 0) continue;
        std::int32_t value = 0;
        if (!read_int32(piece.substr(colon + 1), value)) continue;
        each(piece.substr(0, colon), value);
    }
}

// Unknown names are dropped, a name given twice keeps its last value, and set turns negative
// values into 0.
attributes parse_attributes(const std::string& text) {
    attributes result;
    for_each_named_int32(text, [&](const std::string& name, std::int32_t value) {
        bool ok = false;
        const int index = parse_attribute_name(name, ok);
        if (ok) result.set(index, value);
    });
    return result;
}

std::string format_attributes(const attributes& set) {
    std::string text;
    for (int index = 0; index < 4; ++index) {
        const std::int32_t value = set.get(index);
        // Zero values are left out, since parse_attributes starts from zero anyway: strength 5 and
        // intelligence 2 give "strength:5,intelligence:2", and an empty set gives empty text.
        if (value == 0) continue;
        if (!text.empty()) text += ',';
        text += attribute_name(index);
        text += ':';
        text += std::to_string(value);
    }
    return text;
}

}  // namespace quillmere
