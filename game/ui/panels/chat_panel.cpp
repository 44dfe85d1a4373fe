#include "game/ui/panels/chat_panel.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <imgui_internal.h>

#include "game/ui/hud.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

constexpr glm::vec4 channel_colour(int r, int g, int b) {
    return glm::vec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
                     1.0f);
}

// The text colour of a channel: its colour moved 15% towards white.
constexpr chat_channel_style style_of(const char* prefix, const char* filter, const char* send, glm::vec4 colour) {
    return chat_channel_style{prefix, filter, send, colour,
                              glm::vec4(0.85f * colour.r + 0.15f, 0.85f * colour.g + 0.15f,
                                        0.85f * colour.b + 0.15f, 1.0f)};
}

const chat_channel_style channel_styles[] = {
    style_of("[City]", "City##show", "City", channel_colour(140, 200, 255)),
    style_of("[Nearby]", "Nearby##show", "Nearby", channel_colour(244, 232, 208)),
    style_of("[Party]", "Party##show", "Party", channel_colour(120, 220, 140)),
    style_of("[World]", nullptr, nullptr, channel_colour(250, 205, 100)),
    style_of("[News]", nullptr, nullptr, channel_colour(240, 135, 105)),
};

const glm::vec4 game_master_gold{0.95f, 0.75f, 0.25f, 1.0f};

ImU32 packed(const glm::vec4& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

}  // namespace

float chat_width(float screen_width) {
    // Clear of the action bar's row, 8 pixels apart; never narrower than its own rows of buttons.
    return std::clamp(hud::bar_row_left(screen_width) - 8.0f - 16.0f, 220.0f, 440.0f);
}

const chat_channel_style* chat_style(std::uint8_t channel) {
    return channel < std::size(channel_styles) ? &channel_styles[channel] : nullptr;
}

std::int32_t count_code_points(const char* text) {
    std::int32_t count = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if ((*p & 0xC0) != 0x80) ++count;
    }
    return count;
}

int chat_input_filter(ImGuiInputTextCallbackData* data) { return ui::limit_text_input(data); }

chat_panel::chat_panel() = default;

void chat_panel::add_line(const chat_line& line) {
    lines_.push_back(line);
    while (lines_.size() > chat_kept_lines) lines_.pop_front();
}

bool chat_panel::take_typed_line(chat_channel& channel, std::string& text) {
    if (!submitted_) return false;
    channel = submitted_channel_;
    text = std::move(submitted_text_);
    submitted_text_.clear();
    submitted_ = false;
    return true;
}

bool chat_panel::shows(const chat_line& line) const {
    switch (line.channel) {
        case net::chat_city: return show_city_;
        case net::chat_nearby: return show_nearby_;
        case net::chat_party: return show_party_;
        default: return chat_style(line.channel) != nullptr;
    }
}

void chat_panel::draw_line(const chat_line& line) {
    const chat_channel_style& style = *chat_style(line.channel);
    runs_.clear();
    runs_.push_back(chat_run{std::string(style.prefix) + " ", style.color, {}, 0});
    // A line the server speaks itself has no sender, and then no game-master tag either.
    if (!line.sender.empty()) {
        if (line.from_game_master) runs_.push_back(chat_run{"[GM] ", game_master_gold, {}, 0});
        runs_.push_back(chat_run{line.sender + ": ", style.color, {}, 0});
    }
    parse_chat_text(line.text, style.text_color, runs_);
    draw_chat_runs(runs_);
}

void chat_panel::draw() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 16.0f, viewport->WorkPos.y + viewport->WorkSize.y - 16.0f),
                            ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(chat_width(viewport->WorkSize.x), 240.0f), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.55f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
    if (!ui::begin_window("chat", nullptr, flags)) {
        ImGui::End();
        return;
    }

    struct filter {
        std::uint8_t channel;
        bool* shown;
    };
    const filter filters[] = {{net::chat_city, &show_city_}, {net::chat_nearby, &show_nearby_},
                              {net::chat_party, &show_party_}};
    for (std::size_t i = 0; i < std::size(filters); ++i) {
        if (i > 0) ImGui::SameLine();
        const chat_channel_style& style = *chat_style(filters[i].channel);
        if (ui::tab_button(style.filter_label, *filters[i].shown, 0.0f, packed(style.color))) {
            *filters[i].shown = !*filters[i].shown;
        }
    }

    const float lines_height = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeightWithSpacing() + 4.0f);
    ImGui::BeginChild("##lines", ImVec2(0.0f, lines_height));
    for (const chat_line& line : lines_) {
        if (shows(line)) draw_line(line);
    }
    // The player scrolled up this frame (wheel, scroll bar): reading wins over following, or the
    // request below would pull the view straight back down.
    const float scroll = ImGui::GetScrollY();
    if (scroll < last_scroll_ - 0.5f) stick_to_bottom_ = false;
    if (stick_to_bottom_) ImGui::SetScrollHereY(1.0f);
    // Follows new lines until the player scrolls up to read; back at the bottom it follows again.
    stick_to_bottom_ = scroll >= ImGui::GetScrollMaxY() - 2.0f;
    last_scroll_ = scroll;
    ImGui::EndChild();

    const chat_channel_style& sending = *chat_style(send_channel_);
    if (ui::tab_button(sending.send_label, true, 70.0f, packed(sending.color))) {
        send_channel_ = static_cast<chat_channel>((send_channel_ + 1) % 3);
    }
    ImGui::SameLine();

    // ImGui gives the keyboard in the frame after the field asks: a frame between that does not
    // draw the field (a loading screen's, as a level is entered) lets it go by. The field asks
    // again until it has the keyboard.
    if (focus_countdown_ > 0 && --focus_countdown_ == 0) wants_keyboard_ = true;
    if (wants_keyboard_ && ImGui::GetActiveID() != ImGui::GetID("##say")) {
        ImGui::SetWindowFocus();
        ImGui::SetKeyboardFocusHere(0);
    }
    const std::int32_t count = count_code_points(input_.data());
    ImGui::SetNextItemWidth(-1.0f);
    if (ui::text_field("##say", "Enter to talk", input_.data(), input_.size(),
                       ImGuiInputTextFlags_EnterReturnsTrue | ui::text_limit::flags, chat_input_filter, &limit_)) {
        if (input_[0] != '\0') {
            submitted_ = true;
            submitted_text_ = input_.data();
            submitted_channel_ = send_channel_;
            stick_to_bottom_ = true;
        }
        input_[0] = '\0';
    }
    ui::name_last_item("##say");
    if (ImGui::IsItemActive()) wants_keyboard_ = false;

    // The counter, and why the line stopped when the limit turned characters away.
    const bool stopped = limit_.refused_recently();
    if (count > 200 || stopped) {
        char counter[80];
        std::snprintf(counter, sizeof counter, stopped ? "%d/%d \xE2\x80\x94 a line holds no more" : "%d/%d", count,
                      chat_code_point_limit);
        const ImVec2 size = ImGui::CalcTextSize(counter);
        const ImVec2 field_min = ImGui::GetItemRectMin();
        const ImVec2 field_max = ImGui::GetItemRectMax();
        const ImU32 colour =
            count <= chat_code_point_limit - 1 && !stopped ? ui::text_muted(1.0f) : ui::warning_color(1.0f);
        // Right-aligned to the field; in a narrow window from its left edge, so the count shows.
        const float left = ImGui::GetWindowPos().x + ImGui::GetStyle().WindowPadding.x;
        ImGui::GetWindowDrawList()->AddText(
            ImVec2(std::max(left, field_max.x - size.x - 10.0f), field_min.y - size.y - 1.0f), colour, counter);
    }
    ImGui::End();
}

}  // namespace quillmere
