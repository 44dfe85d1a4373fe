#pragma once
// The "Appearance" window of a townsperson who changes looks: the owned skins the hero's calling
// may wear, a button that asks the game server to wear one (or none), and a turning preview. The
// server decides what is worn; the window follows what the client last heard.
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "game/ui/panels/preview_stage.hpp"

namespace quillmere {

class skin_catalogue;
namespace net {
class client;
}

class appearance_panel {
public:
    void open(const std::string& npc_name);
    void close() { visible_ = false; }
    bool is_open() const { return visible_; }

    // `stage` may be null: the preview column stays empty.
    void draw(const glm::vec2& screen, net::client& client, preview_stage* stage, const std::string& calling,
              const std::string& side, const preview_look& look);

    const std::string& chosen() const { return chosen_; }
    // Another catalogue than the process-wide one (tests); null goes back to it.
    void set_catalogue(const skin_catalogue* catalogue) { catalogue_ = catalogue; }

private:
    bool visible_ = false;
    std::string npc_name_;
    std::string chosen_;
    bool chosen_set_ = false;
    const skin_catalogue* catalogue_ = nullptr;
};

struct skin;
class skin_catalogue;

// The owned skins, in the order owned, that the calling may wear and the catalogue knows (the
// process-wide one when `catalogue` is null).
std::vector<const skin*> wearable_skins(const std::vector<std::string>& owned, const std::string& calling,
                                        const skin_catalogue* catalogue = nullptr);

}  // namespace quillmere
