#pragma once
// A concrete unit for tests: a stored position and facing, a removable switch and a log of
// its hooks in call order.
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/world/unit.hpp"

namespace qm_test {

// A position or amount that is not a number, as a hostile or broken message may carry.
inline constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

class test_unit : public quillmere::unit {
public:
    test_unit(const std::string& name, quillmere::faction side, float max_health = 100.0f,
              const glm::vec3& where = glm::vec3(0.0f))
        : unit(name, side, max_health), position_(where) {}

    glm::vec3 position() const override { return position_; }
    void set_position(const glm::vec3& point) override { position_ = point; }
    float facing() const override { return facing_; }
    void set_facing(float degrees) override { facing_ = degrees; }
    bool is_removable() const override { return removable; }
    void on_damaged(float amount) override { hooks.push_back("damaged " + number(amount)); }
    void on_healed(float amount) override { hooks.push_back("healed " + number(amount)); }
    void on_died() override {
        hooks.push_back(statuses().empty() ? "died" : "died with statuses");
        if (when_died) when_died();
    }

    bool removable = false;
    std::function<void()> when_died;
    std::vector<std::string> hooks;

private:
    static std::string number(float value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
        return text;
    }

    glm::vec3 position_;
    float facing_ = 0.0f;
};

inline std::shared_ptr<test_unit> make_unit(const std::string& name, quillmere::faction side,
                                            float max_health = 100.0f, const glm::vec3& where = glm::vec3(0.0f)) {
    return std::make_shared<test_unit>(name, side, max_health, where);
}

}  // namespace qm_test
