/*
 * Draws the chat bubble above a speaker's head. draw finds the speaker's bubble, projects a point
 * above the given position to the screen, measures the wrapped text and has lay_out_speech_bubble
 * work out the shapes from those numbers alone, without drawing. A speaker with no bubble, or a
 * point the camera cannot project, draws nothing.
 */
#include "game/app/speech_bubbles.hpp"

#include <algorithm>

#include "engine/scene/camera.hpp"
#include "game/net/client.hpp"
#include "game/ui/text.hpp"

namespace quillmere {

namespace {

constexpr float head_height = 1.9f;

ImU32 faded(int r, int g, int b, float alpha) {
    return IM_COL32(r, g, b, static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

speech_bubble_layout lay_out_speech_bubble(glm::vec2 screen, ImVec2 text_size, float font_size, bool guild_line,
                                           double expiry, double clock) {
    speech_bubble_layout out;
    // Opaque until the last half second, then fading evenly: with 0.25 seconds left the fade is
    // 0.5, and past the expiry it is 0.
    out.fade = static_cast<float>(std::clamp(2.0 * (expiry - clock), 0.0, 1.0));
    // One line taller plate for a player in a guild.
    const float guild_lift = guild_line ? 1.0f + 0.85f * font_size : 0.0f;
    // Screen y grows downward, so subtracting lifts the bubble. At y 400 with a 20 pixel font the
    // bottom edge is 355, or 337 with a guild line.
    const float bottom = screen.y - 15.0f - font_size - guild_lift - 10.0f;
    const float sx = screen.x;
    out.body_min = ImVec2(sx - text_size.x / 2.0f - 9.0f, bottom - text_size.y - 10.0f);
    out.body_max = ImVec2(sx + text_size.x / 2.0f + 9.0f, bottom);
    out.tail[0] = ImVec2(sx - 6.0f, bottom);
    out.tail[1] = ImVec2(sx + 6.0f, bottom);
    out.tail[2] = ImVec2(sx, bottom + 7.0f);
    out.text_at = ImVec2(sx - text_size.x / 2.0f, bottom - text_size.y - 5.0f);
    return out;
}

std::string speech_bubble_painter::guild_of(const std::string& speaker) const {
    // The player's own guild comes from the client's guild record and not from the list of
    // players.
    if (speaker == client_.my_character().name) return client_.guild().name;
    for (const auto& p : client_.players()) {
        if (p.name == speaker) return p.guild;
    }
    return {};
}

void speech_bubble_painter::draw(float x, float y, float z, const std::string& speaker) const {
    const auto found = bubbles_.find(speaker);
    if (found == bubbles_.end() || !draw_list_) return;
    glm::vec2 screen;
    if (!camera_.world_to_screen(glm::vec3(x, y + head_height, z), viewport_, screen)) return;
    const ui::shown_text text(found->second.text);
    const float font_size = ImGui::GetFontSize();
    // Measured with the same wrap width the text is drawn with below; a different one would make
    // the box and the lines disagree.
    const ImVec2 size = ui::text_size(nullptr, 0.0f, text.view(), speech_wrap_width);
    const auto b = lay_out_speech_bubble(screen, size, font_size, !guild_of(speaker).empty(), found->second.until,
                                         clock_);
    const ImU32 body = faded(20, 15, 12, 0.86f * b.fade);
    draw_list_->AddRectFilled(b.body_min, b.body_max, body, 8.0f);
    draw_list_->AddRect(b.body_min, b.body_max, faded(214, 178, 98, 0.7f * b.fade), 8.0f, 0, 1.0f);
    draw_list_->AddTriangleFilled(b.tail[0], b.tail[1], b.tail[2], body);
    // Chat text is drawn as it stands: never a format string.
    ui::add_text(draw_list_, nullptr, font_size, b.text_at, faded(244, 232, 208, b.fade), text.view(), speech_wrap_width);
}

}  // namespace quillmere
