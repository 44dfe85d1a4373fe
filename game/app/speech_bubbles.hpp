#pragma once
// A speech bubble over the head of a player who spoke on the Nearby channel: a dark rounded body
// with a thin gold border and a tail, the line wrapped at 240 pixels, fading in its last half
// second. The painter refers to main's bubbles, camera and connection and owns none of them.
#include <map>
#include <optional>
#include <string>

#include <glm/vec2.hpp>
#include <imgui.h>

#include "game/app/level_entry.hpp"

namespace orv {
class camera;
}

namespace quillmere {

namespace net {
class client;
}

inline constexpr float speech_wrap_width = 240.0f;

struct speech_bubble_layout {
    float fade = 0.0f;  // 0..1
    ImVec2 body_min;
    ImVec2 body_max;
    ImVec2 tail[3];
    ImVec2 text_at;
};

// The bubble for a head projected at `screen`, given the wrapped text size, the font size and
// whether the speaker's plate carries a guild line (the bubble keeps above it).
speech_bubble_layout lay_out_speech_bubble(glm::vec2 screen, ImVec2 text_size, float font_size, bool guild_line,
                                           double expiry, double clock);

class speech_bubble_painter {
public:
    speech_bubble_painter(const std::map<std::string, speech_bubble>& bubbles, const orv::camera& camera,
                          glm::vec2 viewport, double clock, const net::client& client, ImDrawList* draw_list)
        : bubbles_(bubbles), camera_(camera), viewport_(viewport), clock_(clock), client_(client), draw_list_(draw_list) {}

    // The speaker's bubble above the point (the speaker's feet), or nothing.
    void draw(float x, float y, float z, const std::string& speaker) const;

private:
    std::string guild_of(const std::string& speaker) const;

    const std::map<std::string, speech_bubble>& bubbles_;
    const orv::camera& camera_;
    glm::vec2 viewport_;
    double clock_;
    const net::client& client_;
    ImDrawList* draw_list_;
};

}  // namespace quillmere
