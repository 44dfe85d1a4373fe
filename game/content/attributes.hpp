#pragma once
// The four attributes of a character, an item's requirements and its grants.
#include <cstdint>
#include <functional>
#include <string>

namespace quillmere {

// Operations taking an attribute index look only at its low byte.
inline constexpr int attribute_health = 0;
inline constexpr int attribute_strength = 1;
inline constexpr int attribute_dexterity = 2;
inline constexpr int attribute_intelligence = 3;

// 1 "strength", 2 "dexterity", 3 "intelligence"; everything else "health".
const char* attribute_name(int index);

// Exact match of the four names; anything else gives 0 with ok false.
int parse_attribute_name(const std::string& text, bool& ok);

struct attributes {
    std::int32_t health = 0;
    std::int32_t strength = 0;
    std::int32_t dexterity = 0;
    std::int32_t intelligence = 0;

    std::int32_t get(int index) const;
    // A negative value is stored as 0; an unknown index changes nothing.
    void set(int index, std::int32_t value);
    bool meets(const attributes& requirement) const;
    // Never tests health: 0 means "health" only after meets said false.
    int first_failing(const attributes& requirement) const;
    bool empty() const;
    // Every field limited to 0..64.
    attributes clamped() const;
    // Field-wise sum; a sum below 0 becomes 0.
    attributes& operator+=(const attributes& other);

    // Health points times the calling's health per point, plus 60 (game rules).
    float max_health(const std::string& calling) const;

    friend bool operator==(const attributes&, const attributes&) = default;
};

attributes operator+(const attributes& a, const attributes& b);

// List text form: "name:value" pairs joined by ",".
attributes parse_attributes(const std::string& text);
std::string format_attributes(const attributes& set);

// Calls `each` for every "name:value" pair of list text (pairs joined by ",") that has a name and a
// value reading as an int32 (leading white space and a sign allowed, the rest ignored); other
// pairs are passed over.
void for_each_named_int32(const std::string& text,
                          const std::function<void(const std::string& name, std::int32_t value)>& each);

}  // namespace quillmere
