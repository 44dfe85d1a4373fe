/*
 * Paints the shape layer of the HUD through a canvas and leaves behind the data its text layer
 * reads. The setters store what the frame code knows (bar entries, level progress, cooldown, draw
 * distances), and draw then paints one frame between the canvas's begin and end. While painting,
 * draw_target_frame and draw_action_bar refill the target fields and the slot labels, so those
 * hold the latest frame only after draw has run. The level progress must be set before draw,
 * because the target's level band, the experience bar and the height of the action bar's panel
 * depend on it.
 */
#include "game/ui/hud.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

#include "engine/render/renderer_2d.hpp"
#include "engine/scene/camera.hpp"
#include "game/content/game_rules.hpp"
#include "game/content/items.hpp"
#include "game/content/skills.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/widgets.hpp"
#include "game/world/inventory.hpp"
#include "game/world/monster.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

constexpr glm::vec4 slot_fill{0.16f, 0.16f, 0.2f, 0.85f};
constexpr glm::vec4 cooldown_shade{0.0f, 0.0f, 0.0f, 0.65f};
constexpr glm::vec4 white{1.0f};
// Where a test script finds the slots to click them, as a player would.
constexpr const char* slot_place_names[8] = {"##slot_1", "##slot_2", "##slot_3", "##slot_4",
                                             "##slot_5", "##slot_6", "##slot_7", "##slot_8"};

glm::vec4 with_alpha(const glm::vec3& rgb, float alpha) { return {rgb, alpha}; }

glm::vec4 tint_of(status_kind kind) {
    const auto c = status_kind_color(kind);
    return {c[0], c[1], c[2], c[3]};
}

// A status counts only with a duration above zero, so an item with a status of 0 seconds and no
// health or mana is no drink. Only drinks get the shared cooldown shade in the action bar.
bool is_drink(const item_definition& item) {
    return item.drink.health > 0.0f || item.drink.mana > 0.0f || (item.drink.has_status && item.drink.seconds > 0.0f);
}

}  // namespace

float unit_frame_scale(float camera_distance) {
    // Written as a negated comparison so that NaN also returns 1. Up to a distance of 28 the frame
    // keeps full size, at 40 it is 0.7, and from about 62 on it stays at 0.45.
    if (!(camera_distance >= 1.0f)) return 1.0f;
    return std::clamp(28.0f / camera_distance, 0.45f, 1.0f);
}

glm::vec4 target_band_colour(std::int32_t band) {
    switch (band) {
    case 0: return {0.62f, 0.62f, 0.62f, 1.0f};
    case 1: return {0.4f, 0.9f, 0.4f, 1.0f};
    case 2: return {1.0f, 0.92f, 0.35f, 1.0f};
    case 3: return {1.0f, 0.58f, 0.18f, 1.0f};
    case 4: return {1.0f, 0.25f, 0.2f, 1.0f};
    default: return {1.0f, 1.0f, 1.0f, 1.0f};
    }
}

// Wraps the renderer in a canvas and hands over to the other constructor, so all drawing below
// knows only the hud_canvas interface.
hud::hud(std::shared_ptr<orv::renderer_2d> renderer) : hud(renderer_canvas(std::move(renderer))) {}

hud::hud(std::shared_ptr<hud_canvas> canvas) : canvas_(std::move(canvas)) {}

void hud::set_draw_distances(float monsters, float others) {
    monster_distance_ = monsters;
    other_distance_ = others;
}

// The entries are copied, but the icon cache is only pointed to and must stay alive while the HUD
// draws. A null cache is allowed: slots then show no pictures and statuses show plain coloured
// squares.
void hud::set_bar(const std::vector<std::string>& entries, icon_cache* icons) {
    bar_entries_ = entries;
    icons_ = icons;
}

void hud::set_bar_key_labels(std::vector<std::string> labels) { key_labels_ = std::move(labels); }

void hud::set_cooldown_fraction(float fraction) {
    // NaN reads as no cooldown.
    cooldown_fraction_ = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
}

// An experience need of zero or less hides the experience bar and makes the action bar's panel
// shorter. The level is also what a target's level is compared with.
void hud::set_level_progress(std::int32_t level, std::int64_t experience, std::int64_t experience_needed) {
    level_ = level;
    experience_ = experience;
    experience_needed_ = experience_needed;
}

std::string hud::take_effect_to_remove() { return std::exchange(effect_to_remove_, std::string()); }

void hud::draw(const glm::vec2& screen, const player& hero, const world& units,
               const std::shared_ptr<orv::camera>& camera, const std::shared_ptr<unit>& target,
               std::int32_t aimed_slot) {
    canvas_->begin(screen);
    // Unit frames come first so that the fixed pieces are painted over them. Without a camera they
    // are left out, and the rest of the HUD is still drawn.
    if (camera) draw_unit_frames(screen, units, camera.get(), target.get(), hero);
    draw_player_frame(hero);
    draw_target_frame(screen, hero, target.get());
    draw_cast_bar(screen, hero);
    draw_action_bar(screen, hero, aimed_slot);
    draw_experience_bar(screen);
    if (aimed_slot >= 0) draw_crosshair(screen);
    canvas_->end();
}

void hud::draw_bar(const glm::vec2& p, const glm::vec2& s, float fraction, const glm::vec4& c) {
    // The comparison turns NaN into an empty bar, so callers may pass a raw quotient.
    const float f = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
    canvas_->fill_rect(p, s, {0.03f, 0.025f, 0.02f, 0.85f});
    canvas_->fill_rect(p, {s.x, std::max(0.22f * s.y, 1.0f)}, {0.0f, 0.0f, 0.0f, 0.45f});
    const float iw = (s.x - 2.0f) * f;
    const float ih = s.y - 2.0f;
    if (iw > 0.5f && ih > 0.0f) {
        // About one strip per pixel row inside the one-pixel border: a bar 20 high has 18 strips.
        // A scaled bar 5.6 high has 3.6 inside, which rounds to 4 strips of 0.9 each.
        const int n = std::max(1, static_cast<int>(std::lround(ih)));
        for (int i = 0; i < n; ++i) {
            const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
            // A bell-shaped highlight centred 22% down the bar, blended towards white over a shade
            // that darkens downwards. For a channel of 0.8 the result is about 0.85 at the
            // highlight and about 0.4 at the bottom.
            const float g = std::exp(-((t - 0.22f) / 0.16f) * ((t - 0.22f) / 0.16f));
            const float hl = 0.42f * g;
            const float shade = 1.05f - 0.55f * t;
            glm::vec4 strip = c;
            for (int k = 0; k < 3; ++k) strip[k] = std::clamp(c[k] * shade * (1.0f - hl) + hl, 0.0f, 1.0f);
            // The extra half pixel makes each strip overlap the next, so fractional heights leave
            // no seams. The outline and rim are drawn afterwards, over the last strip's overhang.
            canvas_->fill_rect({p.x + 1.0f, p.y + 1.0f + static_cast<float>(i) * ih / static_cast<float>(n)},
                               {iw, ih / static_cast<float>(n) + 0.5f}, strip);
        }
        if (f < 1.0f) canvas_->fill_rect({p.x + iw, p.y + 1.0f}, {1.0f, ih}, {1.0f, 1.0f, 1.0f, 0.3f});
    }
    canvas_->draw_rect_outline(p, s, 1.0f, hud_colours::outline);
    canvas_->fill_rect({p.x + 1.0f, p.y + s.y - 1.0f}, {s.x - 2.0f, 1.0f}, {0.84f, 0.7f, 0.38f, 0.35f});
}

// Distance limits are measured from the camera, not from the hero. Null entries, dead units and
// the hero are skipped, as are units whose head does not project onto the screen.
void hud::draw_unit_frames(const glm::vec2& screen, const world& units, const orv::camera* camera,
                           const unit* target, const unit& hero) {
    if (!camera) return;
    const glm::vec3 eye = camera->position();
    for (const auto& u : units.units()) {
        if (!u || !u->is_alive() || u->id() == hero.id()) continue;
        glm::vec2 q;
        if (!camera->world_to_screen(u->head_position(), screen, q)) continue;
        const float d = glm::distance(u->position(), eye);
        if (dynamic_cast<const monster*>(u.get())) {
            if (d > monster_distance_) continue;
        } else {
            if (d > other_distance_) continue;
            // Units that are not monsters must also be within 60 of the hero, unless targeted. The
            // target is spared only this check; the camera distance above still applies to it.
            if (u.get() != target && glm::distance(u->position(), hero.position()) > 60.0f) continue;
        }
        const float k = unit_frame_scale(d);
        const glm::vec2 size{64.0f * k, 8.0f * k};
        // Centres the frame over the head and keeps its lower edge 4 pixels above that point at
        // every scale, since only the height of 8 shrinks with k.
        const glm::vec2 top_left = q - glm::vec2(32.0f * k, 4.0f + 8.0f * k);
        draw_bar(top_left, size, u->health_fraction(), hud_colours::health_red);

        // Status squares stop shrinking at 10 pixels, reached at a scale of 0.625 (a distance of
        // 44.8), so they stay readable on far units whose bars are smaller still.
        const float ps = std::max(16.0f * k, 10.0f);
        float x = top_left.x;
        for (const auto& effect : u->statuses().effects()) {
            if (!is_harmful_status(effect.kind)) continue;
            const glm::vec2 at{x, top_left.y - ps - 3.0f};
            const glm::vec4 tint = tint_of(effect.kind);
            std::shared_ptr<orv::texture> picture = icons_ ? icons_->status_icon(effect) : nullptr;
            if (picture) {
                canvas_->draw_texture(at, {ps, ps}, picture, white);
            } else {
                canvas_->fill_rect(at, {ps, ps}, tint);
            }
            canvas_->draw_rect_outline(at, {ps, ps}, 1.0f, tint);
            x += ps + 2.0f;
        }
        if (u.get() == target) {
            canvas_->draw_rect_outline(top_left - glm::vec2(3.0f), size + glm::vec2(6.0f), 2.0f,
                                       hud_colours::target_gold);
        }
    }
}

void hud::draw_player_frame(const player& hero) {
    const glm::vec3 calling = hero.character_class().colour;
    // The panel's corner and size are repeated in player_frame_right, player_frame_bottom and
    // covers; change them together.
    canvas_->fill_rect({20.0f, 20.0f}, {336.0f, 84.0f}, hud_colours::panel);
    canvas_->draw_rect_outline({20.0f, 20.0f}, {336.0f, 84.0f}, 2.0f, hud_colours::outline);
    canvas_->fill_rect({26.0f, 26.0f}, {72.0f, 72.0f}, {0.1f, 0.09f, 0.08f, 0.95f});
    canvas_->draw_rect_outline({25.0f, 25.0f}, {74.0f, 74.0f}, 2.0f, with_alpha(calling, 1.0f));
    draw_bar({108.0f, 50.0f}, {238.0f, 20.0f}, hero.health() / hero.max_health(), hud_colours::health_red);
    canvas_->fill_rect({108.0f, 76.0f}, {238.0f, 12.0f}, hud_colours::panel);
    draw_bar({108.0f, 76.0f}, {238.0f, 12.0f}, hero.mana_fraction(), hud_colours::mana_blue);
}

void hud::draw_target_frame(const glm::vec2& screen, const unit& hero, const unit* target) {
    // Cleared before the early return, so a lost target or the hero as target leaves no old name
    // or level for the text layer. The band is not reset and means something only while the level
    // is above 0.
    target_name_.clear();
    target_level_ = 0;
    target_elite_ = false;
    if (!target || target->id() == hero.id()) return;
    const glm::vec2 at{(screen.x - 280.0f) / 2.0f, 18.0f};
    const glm::vec2 size{280.0f, 46.0f};
    canvas_->fill_rect(at, size, hud_colours::panel);
    canvas_->draw_rect_outline(at, size, 2.0f, hud_colours::outline);
    draw_bar(at + glm::vec2(8.0f, 29.0f), {264.0f, 12.0f}, target->health_fraction(), hud_colours::health_red);
    target_name_ = target->name();
    target_frame_position_ = at;
    target_frame_size_ = size;
    if (const auto* foe = dynamic_cast<const monster*>(target); foe && foe->level() > 0) {
        target_level_ = foe->level();
        target_band_ = level_difference_band(foe->level(), level_);
        target_elite_ = foe->is_elite();
    }
}

void hud::draw_cast_bar(const glm::vec2& screen, const player& hero) {
    const cast_bar& bar = hero.cast_bar();
    const spell* casting = bar.casting_spell();
    // Spells without a cast time show no bar.
    if (!casting || !(casting->cast_time > 0.0f)) return;
    const glm::vec2 at{(screen.x - 280.0f) / 2.0f, 0.62f * screen.y};
    draw_bar(at, {280.0f, 20.0f}, bar.cast_progress(), hud_colours::cast_yellow);
    canvas_->fill_rect(at + glm::vec2(2.0f, 23.0f), {276.0f, 3.0f}, with_alpha(casting->colour, 0.95f));
}

void hud::draw_experience_bar(const glm::vec2& screen) {
    // Also keeps the division below from a zero divisor.
    if (experience_needed_ <= 0) return;
    const float fraction =
        std::clamp(static_cast<float>(experience_) / static_cast<float>(experience_needed_), 0.0f, 1.0f);
    draw_bar({(screen.x - 458.0f) / 2.0f, screen.y - 18.0f}, {458.0f, 7.0f}, fraction, hud_colours::experience_gold);
}

void hud::draw_crosshair(const glm::vec2& screen) {
    const glm::vec2 c = screen / 2.0f;
    const glm::vec4 colour{1.0f, 0.95f, 0.4f, 0.8f};
    canvas_->fill_rect(c + glm::vec2(-10.0f, -1.0f), {20.0f, 2.0f}, colour);
    canvas_->fill_rect(c + glm::vec2(-1.0f, -10.0f), {2.0f, 20.0f}, colour);
}

// The comparisons are strict, so rectangles that merely touch do not meet: one starting at x =
// 356, the player frame's right edge, is clear of it.
bool hud::covers(const glm::vec2& screen, const glm::vec2& min, const glm::vec2& max) {
    const auto meets = [&](float x0, float y0, float x1, float y1) {
        return min.x < x1 && x0 < max.x && min.y < y1 && y0 < max.y;
    };
    return meets(20.0f, 20.0f, player_frame_right, player_frame_bottom) ||
           meets(bar_row_left(screen.x), bar_row_top(screen.y), bar_row_right(screen.x), screen.y);
}

// Eight slots of 52 with gaps of 6 make the width of 458. On a screen 1920 wide slot 0 starts at
// 731 and slot 7 at 1137, ending at 1189.
glm::vec2 hud::bar_slot_position(const glm::vec2& screen, std::int32_t slot) {
    return {(screen.x - 458.0f) / 2.0f + 58.0f * static_cast<float>(slot), screen.y - 76.0f};
}

void hud::draw_action_bar(const glm::vec2& screen, const player& hero, std::int32_t aimed_slot) {
    const glm::vec2 panel_at{(screen.x - 458.0f) / 2.0f - 6.0f, screen.y - 100.0f};
    // The taller panel reaches below the experience bar; without that bar it ends 6 pixels under
    // the slots.
    const glm::vec2 panel_size{470.0f, experience_needed_ > 0 ? 95.0f : 82.0f};
    canvas_->fill_rounded_rect(panel_at, panel_size, {0.07f, 0.07f, 0.06f, 0.72f}, 8.0f);
    canvas_->draw_rounded_rect_outline(panel_at, panel_size, 1.0f, {0.3f, 0.25f, 0.1f, 0.8f}, 8.0f);
    ui::note_place("##action_bar", ImVec2(panel_at.x, panel_at.y),
                   ImVec2(panel_at.x + panel_size.x, panel_at.y + panel_size.y));

    // Reassigned, not reallocated: the vector keeps its room from frame to frame.
    bar_labels_.assign(8, bar_label{});
    const glm::vec2 size = bar_slot_size();
    const cast_bar& casts = hero.cast_bar();
    const auto icon_of = [this](const std::string& file) {
        return icons_ ? icons_->icon(file) : std::shared_ptr<orv::texture>();
    };

    for (std::int32_t i = 0; i < 8; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const glm::vec2 at = bar_slot_position(screen, i);
        ui::note_place(slot_place_names[index], ImVec2(at.x, at.y), ImVec2(at.x + 52.0f, at.y + 52.0f));
        // What the slot shows is decided in order: a spell held by the hero's cast bar, then a
        // known skill, then an item. A slot with none of these keeps its plain fill and an empty
        // name.
        const spell* cast = casts.spell_in_slot(index);
        const std::string* entry = index < bar_entries_.size() ? &bar_entries_[index] : nullptr;
        const skill* known = entry ? find_skill(*entry) : nullptr;
        bar_label& label = bar_labels_[index];
        label.name_position = at + glm::vec2(26.0f, -16.0f);
        label.key_position = at;
        if (index < key_labels_.size()) label.key_label = key_labels_[index];

        if (cast) {  // cases A and C
            const float alpha = cast->effect == spell_effect::healing ? 0.55f : 0.85f;
            canvas_->fill_rect(at, size, with_alpha(cast->colour, alpha));
            if (known) {
                if (auto picture = icon_of(known->icon)) canvas_->draw_texture(at, size, picture, white);
            }
            if (cast->targeting == spell_targeting::ground_area) {
                canvas_->draw_rect_outline(at + glm::vec2(8.0f), {36.0f, 36.0f}, 2.0f, {1.0f, 1.0f, 1.0f, 0.55f});
            }
            // Mana is always checked; arrows, paired blades and weapon kind only when an inventory
            // is set. A running cooldown does not make the slot unusable: it is drawn separately
            // as a shade, so both can show at once.
            bool usable = hero.has_mana(cast->mana_cost);
            if (usable && inventory_) {
                if (cast->needs_arrow && inventory_->count("arrow", 0) < 1) usable = false;
                if (cast->two_blades && !inventory_->is_dual_wielding()) usable = false;
                if (!inventory_->weapon_kind_is(cast->weapon)) usable = false;
            }
            if (!usable) canvas_->fill_rect(at, size, {0.0f, 0.0f, 0.05f, 0.62f});
            label.name = cast->name;
            label.usable = usable;
            canvas_->fill_rect_fraction(at, size, casts.cooldown_fraction(index), cooldown_shade);
            if (i == aimed_slot) {
                canvas_->draw_rect_outline(at, size, 3.0f, hud_colours::target_gold);
            } else {
                canvas_->draw_rect_outline(at, size, 2.0f, hud_colours::outline);
            }
            continue;
        }
        canvas_->fill_rect(at, size, slot_fill);
        if (known) {  // case B
            if (auto picture = icon_of(known->icon)) {
                // The cast bar has no spell here, so the skill's picture is faint and its label is
                // marked unusable.
                canvas_->draw_texture(at, size, picture, {1.0f, 1.0f, 1.0f, 0.35f});
            }
            label.name = known->name;
            label.usable = false;
        } else if (const item_definition* item = entry && !entry->empty() ? find_item(*entry) : nullptr) {  // D
            if (auto picture = icon_of(item->icon)) canvas_->draw_texture(at, size, picture, white);
            label.name = item->name;
            // Every drink shows the same cooldown, while spells above each use the fraction of
            // their own slot.
            if (is_drink(*item)) canvas_->fill_rect_fraction(at, size, cooldown_fraction_, cooldown_shade);
        }
        canvas_->draw_rect_outline(at, size, 2.0f, hud_colours::outline);
    }
}

}  // namespace quillmere
