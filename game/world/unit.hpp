#pragma once
// Everything that stands in the world and can be targeted, hurt, healed or killed: the hero,
// creatures and the other players. Units are told apart by their dynamic type only.
#include <cmath>
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "game/world/faction.hpp"
#include "game/world/status_list.hpp"

namespace quillmere {

// Ranges, reaches and radii are measured on the ground plane.
inline float ground_distance(const glm::vec3& a, const glm::vec3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The process-wide local id counter: 1 for the first unit, never reused. Main thread only.
std::uint32_t next_unit_id();

class unit {
public:
    virtual ~unit();
    unit(const unit&) = delete;
    unit& operator=(const unit&) = delete;

    // Brings the unit back (dead or alive) at a share of its maximum health, without statuses.
    virtual void revive(float fraction);
    virtual glm::vec3 position() const = 0;
    virtual float facing() const { return 0.0f; }
    virtual void set_position(const glm::vec3& point) { (void)point; }
    virtual void move_to(const glm::vec3& point) { set_position(point); }
    virtual void set_facing(float degrees) { (void)degrees; }
    virtual glm::vec3 head_position() const { return position() + glm::vec3(0.0f, height(), 0.0f); }
    virtual float radius() const { return 0.6f; }
    virtual float height() const { return 2.0f; }
    // Whether the world may take this dead unit out of its list.
    virtual bool is_removable() const { return false; }
    // Hooks: the health actually taken (also for the lethal blow), the health actually added
    // (also 0 at full health), and death (after the statuses are gone).
    virtual void on_damaged(float amount) { (void)amount; }
    virtual void on_healed(float amount) { (void)amount; }
    virtual void on_died() {}

    std::uint32_t id() const { return id_; }
    const std::string& name() const { return name_; }
    quillmere::faction faction() const { return faction_; }
    float health() const { return health_; }
    float max_health() const { return max_health_; }
    float mana() const { return mana_; }
    float max_mana() const { return max_mana_; }
    float attack() const { return attack_; }
    float armour() const { return armour_; }
    bool is_alive() const { return alive_; }
    status_list& statuses() { return statuses_; }
    const status_list& statuses() const { return statuses_; }

    float health_fraction() const { return health_ / max_health_; }
    float mana_fraction() const;

    // Both return the health actually changed; dead units and amounts that are not positive
    // finite numbers change nothing.
    float take_damage(float amount);
    float heal(float amount);
    // The server's word on health: may kill, never revives.
    void set_health(float value);
    void set_max_health(float value);
    void set_attack(float value);
    void set_armour(float value);
    void set_mana(float value);
    void set_max_mana(float value);
    bool has_mana(float cost) const { return cost <= 0.0f || cost <= mana_; }
    bool spend_mana(float cost);
    float restore_mana(float amount);

    bool shares_faction(const unit& other) const { return faction_ == other.faction_; }
    bool differs_in_faction(const unit& other) const { return faction_ != other.faction_; }

protected:
    unit(const std::string& name, quillmere::faction side, float max_health);

private:
    void die();

    std::uint32_t id_;
    std::string name_;
    quillmere::faction faction_;
    float max_health_;
    float health_;
    float max_mana_ = 100.0f;
    float mana_ = 100.0f;
    float attack_ = 1.0f;
    float armour_ = 0.0f;
    bool alive_ = true;
    status_list statuses_;
};

// Another player as the server reports it; the frame code draws it.
class remote_avatar : public unit {
public:
    remote_avatar(std::uint32_t server_id, const std::string& name, quillmere::faction side, float max_health);

    std::uint32_t server_id() const { return server_id_; }
    glm::vec3 position() const override { return position_; }
    void set_position(const glm::vec3& point) override { position_ = point; }

private:
    std::uint32_t server_id_;
    glm::vec3 position_{0.0f};
};

}  // namespace quillmere
