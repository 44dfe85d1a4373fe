#pragma once
// One linked GL program (vertex and fragment stage) with a cache of uniform locations.
// Programs are never deleted: they live until the GL context ends.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/render/command_list.hpp"

namespace orv {

// One uniform of a program as the draw state sees it: its location, and the value last sent
// while the draw state's epoch was `epoch` (0: none known).
struct uniform_slot {
    static constexpr std::int32_t unresolved = -2;
    std::int32_t location = unresolved;
    std::int32_t kind = -1;
    std::uint64_t epoch = 0;
    std::array<float, 16> value{};
};

class shader {
public:
    // What the two strings of the constructor are.
    static constexpr std::int32_t source_files = 0;  // paths, read through the engine file layer
    static constexpr std::int32_t source_text = 1;   // the GLSL text itself
    // First of the four attribute locations (one per column) of the per-instance model matrix.
    static constexpr std::int32_t instance_model_location = 6;

    // Stores the sources only; call `compile` next, on the GL thread. A file that cannot be read
    // is said at once, with the system's reason, and the program is then never built.
    shader(const std::string& vertex, const std::string& fragment, std::int32_t source_kind);

    // Builds the program; failures are logged, never thrown.
    void compile();
    void use() const;
    static void unuse();

    std::uint32_t id() const { return program_; }
    // The program reads its model matrix per instance when u_instanced is set: it declares
    // `layout(location = 6) in mat4 a_instance_model`, `uniform bool u_instanced` and u_model.
    bool instancing() const { return instancing_; }
    const std::string& vertex_source() const { return vertex_source_; }
    const std::string& fragment_source() const { return fragment_source_; }

    // Cached location; a name the program lacks is cached as -1 like any other.
    std::int32_t uniform_location(std::string_view name);
    // The slot of an interned name; its location is looked up on first use (needs GL).
    uniform_slot& slot(uniform_name name) {
        if (name.id() >= slots_.size()) {
            slots_.resize(uniform_name::count());
        }
        uniform_slot& s = slots_[name.id()];
        if (s.location == uniform_slot::unresolved) {
            s.location = uniform_location(name.text());
        }
        return s;
    }

private:
    struct name_hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    void assign_sampler_units();

    std::uint32_t program_ = 0;
    bool instancing_ = false;
    std::unordered_map<std::string, std::int32_t, name_hash, std::equal_to<>> locations_;
    std::vector<uniform_slot> slots_;  // by uniform_name id
    std::string vertex_source_;
    std::string fragment_source_;
    bool unreadable_ = false;  // a file of its stages could not be read
};

}  // namespace orv
