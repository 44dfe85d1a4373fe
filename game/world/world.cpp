/*
 * Keeps the units of a level in one list, which lookups, ray picking and the status pass walk in
 * order of arrival. Adding and removing units queue events when a bus is set; listeners hear them
 * at its next dispatch, not inside the call. The friend and foe tests combine factions, party ids
 * and two switches, and change nothing. Each update collects a living unit's due ticks and hands
 * them to resolve_hit.
 */
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace quillmere {

namespace {

bool both_players(const unit& a, const unit& b) {
    return is_player_faction(a.faction()) && is_player_faction(b.faction());
}

}  // namespace

void world::add(std::shared_ptr<unit> which) {
    if (!which || std::find(units_.begin(), units_.end(), which) != units_.end()) return;
    units_.push_back(which);
    if (events_ != nullptr) {
        world_event event;
        event.kind = world_event_kind::spawned;
        event.target_id = which->id();
        event.position = which->position();
        events_->publish(event);
    }
}

void world::remove(const std::shared_ptr<unit>& which) {
    // `which` may be an entry of the list itself: keep the unit alive through the erase.
    const std::shared_ptr<unit> kept = which;
    const auto removed = std::erase(units_, kept);
    if (kept && events_ != nullptr && removed > 0) {
        events_->publish_kind(world_event_kind::despawned, 0, kept->id());
    }
}

// The announcements come first because the erase may destroy the units whose ids they need.
// Publishing only queues, so no listener runs during the loop.
void world::remove_finished() {
    if (events_ != nullptr) {
        for (const std::shared_ptr<unit>& entry : units_) {
            if (entry && entry->is_removable()) events_->publish_kind(world_event_kind::despawned, 0, entry->id());
        }
    }
    std::erase_if(units_, [](const std::shared_ptr<unit>& entry) { return !entry || entry->is_removable(); });
}

std::shared_ptr<unit> world::find(std::uint32_t id) const {
    for (const std::shared_ptr<unit>& entry : units_) {
        if (entry && entry->id() == id) return entry;
    }
    return nullptr;
}

std::shared_ptr<unit> world::nearest_of_faction(faction side, const glm::vec3& point, float radius) const {
    std::shared_ptr<unit> nearest;
    float best = radius;
    for (const std::shared_ptr<unit>& entry : units_) {
        if (!entry || !entry->is_alive() || entry->faction() != side) continue;
        const float distance = glm::length(entry->position() - point);
        // A unit exactly at the radius counts, and of two equally near the later in the list wins:
        // with radius 10 and units at 10, 6 and 6, the third is returned.
        if (distance <= best) {
            best = distance;
            nearest = entry;
        }
    }
    return nearest;
}

std::shared_ptr<unit> world::pick(const orv::ray& ray, float max_distance) const {
    std::shared_ptr<unit> hit;
    float best = max_distance;
    for (const std::shared_ptr<unit>& entry : units_) {
        if (!entry) continue;
        const float half_height = 0.5f * entry->height();
        glm::vec3 centre;
        float radius = 0.0f;
        if (entry->is_alive()) {
            centre = entry->position() + glm::vec3(0.0f, half_height, 0.0f);
            radius = std::max(half_height, entry->radius());
        } else if (is_player_faction(entry->faction())) {
            centre = entry->position() + glm::vec3(0.0f, 0.4f, 0.0f);
            radius = std::max(half_height, 1.0f);
        } else {
            continue;
        }
        const glm::vec3 to_centre = centre - ray.origin;
        const float along = glm::dot(to_centre, ray.direction);
        if (along < 0.0f) continue;
        // Squared distance from the centre to the ray, by Pythagoras, which holds for a direction
        // of length 1. A centre 10 ahead and 0.6 aside gives 0.36; with radius 1 the ray enters at
        // 10 - 0.8 = 9.2.
        const float off_axis = glm::dot(to_centre, to_centre) - along * along;
        if (off_axis > radius * radius) continue;
        const float t = along - std::sqrt(radius * radius - off_axis);
        // A ray that starts inside the sphere does not hit that unit.
        if (t < 0.0f) continue;
        if (t < best) {
            best = t;
            hit = entry;
        }
    }
    return hit;
}

bool world::is_party_member(const unit& which) const {
    const auto* avatar = dynamic_cast<const remote_avatar*>(&which);
    if (avatar == nullptr) return false;
    const std::int64_t server_id = avatar->server_id();
    return std::any_of(party_ids_.begin(), party_ids_.end(),
                       [server_id](std::int32_t member) { return member == server_id; });
}

bool world::is_friendly(const unit& a, const unit& b) const {
    if (parties_across_sides_ && both_players(a, b)) return true;
    if (a.shares_faction(b)) return true;
    return is_party_member(a) || is_party_member(b);
}

// Not the plain opposite of is_friendly: with both switches off, two players of different sides
// outside the party are neither friendly nor hostile. The exemptions must stay ahead of the pvp_
// test, or pvp would turn party members into foes.
bool world::is_hostile(const unit& a, const unit& b) const {
    if (a.shares_faction(b)) return false;
    if (is_party_member(a) || is_party_member(b)) return false;
    if (parties_across_sides_ && both_players(a, b)) return false;
    if (both_players(a, b)) return pvp_;
    return true;
}

void world::update(float dt) {
    // Walk a copy: units leaving the list during the pass are still visited, new ones are not.
    const unit_list snapshot = units_;
    for (const std::shared_ptr<unit>& entry : snapshot) {
        if (!entry) continue;
        if (!entry->is_alive()) {
            entry->statuses().clear();
            continue;
        }
        // A hook may tick the world again; this pass keeps its own ticks.
        std::vector<status_tick> ticks = std::move(ticks_);
        entry->statuses().update(dt, ticks);
        for (const status_tick& tick : ticks) {
            // An earlier tick of the same batch may have killed the unit; the rest are then
            // dropped.
            if (!entry->is_alive()) break;
            // Written as a negation so that NaN is skipped along with zero and negative amounts.
            if (!(tick.amount > 0.0f)) continue;
            std::shared_ptr<unit> source = find(tick.source_id);
            // When the source is no longer listed, the unit counts as the source of its own tick.
            // The shared pointer keeps a found source alive through resolve_hit.
            unit& from = source ? *source : *entry;
            resolve_hit(*entry, from, tick.id, tick.amount, tick.kind == status_kind::renewal);
        }
        ticks_ = std::move(ticks);
    }
}

}  // namespace quillmere
