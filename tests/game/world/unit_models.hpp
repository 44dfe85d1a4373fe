#pragma once
// Models for the unit and chest tests, written to a temporary folder and loaded (mesh-less ones
// need no GL context), and a catcher of the console's log lines.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/model/model_gltf.hpp"
#include "game/content/character_class.hpp"
#include "game/world/player.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/unit_fixtures.hpp"

namespace unit_models {

namespace tools = quillmere::tools;

// Catches std::cout, where the coloured log lines go, while it lives.
class log_catcher {
public:
    log_catcher() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~log_catcher() { std::cout.rdbuf(old_); }
    log_catcher(const log_catcher&) = delete;
    log_catcher& operator=(const log_catcher&) = delete;

    std::string text() const { return buffer_.str(); }
    // Lines of one colour ("\033[31m" red, "\033[33m" yellow) that contain `part`.
    int count(const std::string& colour, const std::string& part = {}) const {
        std::istringstream lines(buffer_.str());
        int found = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(colour, 0) == 0 && line.find(part) != std::string::npos) ++found;
        }
        return found;
    }
    int red(const std::string& part = {}) const { return count("\033[31m", part); }
    int yellow(const std::string& part = {}) const { return count("\033[33m", part); }
    void clear() { buffer_.str({}); }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

// The clip lengths the hero tests reason with.
inline std::vector<tools::unit_clip> hero_clips() {
    return {{"Idle", 1.0f, {}},      {"Walk", 1.0f, {}},   {"Run", 0.8f, {}},     {"Death", 2.0f, {}},
            {"RecieveHit", 0.5f, {}}, {"Spell1", 1.2f, {}}, {"Stunned2", 1.0f, {}}, {"Sit", 1.0f, {}},
            {"Cast3", 3.0f, {}},     {"Cast05", 0.5f, {}}, {"Cast10", 10.0f, {}}, {"Quick06", 0.6f, {}}};
}

inline std::vector<tools::unit_clip> without(std::vector<tools::unit_clip> clips, const std::vector<std::string>& names) {
    std::erase_if(clips, [&](const tools::unit_clip& clip) {
        for (const auto& name : names) {
            if (clip.name == name) return true;
        }
        return false;
    });
    return clips;
}

// A class record with the usual clip names, a recognisable name and model path, and no spells.
inline quillmere::character_class test_class() {
    quillmere::character_class record = quillmere::character_class_of(quillmere::character_class_id::warrior);
    record.name = "Tester";
    record.model = "heroes/tester.glb";
    record.scale = 1.25f;
    record.run_speed = 4.5f;
    record.clips = quillmere::animation_set{};
    for (auto& slot : record.spells) slot.reset();
    return record;
}

class model_folder {
public:
    // A humanoid without a mesh; `spine` names its first spine joint (empty: no spine found).
    std::shared_ptr<orv::model_gltf> humanoid(const std::string& file, const std::vector<tools::unit_clip>& clips,
                                              const std::string& spine = "mixamorig:Spine") {
        rig = tools::make_unit_rig(spine);
        folder.write(file, tools::make_unit_model(rig, clips, false).glb());
        return std::make_shared<orv::model_gltf>(folder.str() + "/" + file);
    }

    // Writes the chest model where the loot set looks for it.
    void write_chest(bool open_clip = true) {
        folder.write("scenery/Chest.glb", tools::make_chest_model(open_clip, false).glb());
    }

    // A human warrior of `record` on a humanoid written to a file of its own.
    std::shared_ptr<quillmere::player> hero(const quillmere::character_class& record,
                                            const std::vector<tools::unit_clip>& clips = hero_clips(),
                                            const std::string& spine = "mixamorig:Spine") {
        log_catcher quiet;
        body = humanoid("hero" + std::to_string(++heroes) + ".glb", clips, spine);
        return std::make_shared<quillmere::player>(quillmere::character_class_id::warrior, body, quillmere::faction::humans,
                                                   &record);
    }

    std::string root() const { return folder.str(); }

    qm_test::temp_folder folder;
    tools::made_rig rig;  // of the last humanoid
    std::shared_ptr<orv::model_gltf> body;  // of the last hero
    int heroes = 0;
};

}  // namespace unit_models
