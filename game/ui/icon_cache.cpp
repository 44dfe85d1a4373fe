/*
 * Finds textures for picture files, items and status effects, and hands them to ImGui as ids. Each
 * lookup that yields a path ends in load_texture, which keeps one texture per path, so items with
 * the same picture share it. The item map above it only spares the catalogue lookup. The id
 * functions wrap the texture functions and follow their rules for missing pictures.
 */
#include "game/ui/icon_cache.hpp"

#include <cstdint>
#include <exception>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "engine/render/texture.hpp"
#include "game/content/items.hpp"
#include "game/content/skills.hpp"
#include "game/world/status_list.hpp"

namespace quillmere {

// The id does not keep the texture alive. ImGui uses it only when the frame is rendered, so an
// owner must hold the texture until then; for icons that is the cache.
ImTextureID imgui_texture(const orv::texture* texture) {
    return texture ? reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->id())) : ImTextureID{};
}

std::shared_ptr<orv::texture> icon_cache::load_texture(const std::string& path) {
    if (const auto found = by_path_.find(path); found != by_path_.end()) {
        return found->second;
    }
    std::shared_ptr<orv::texture> texture;
    try {
        // A file that cannot be read does not throw: the texture logs its own line, keeps name 0
        // and is cached like any other.
        texture = std::make_shared<orv::texture>(path, false, orv::texture::filter_nearest);
    } catch (const std::exception& e) {
        orv::log_error("icons: could not load", orv::printable(path), ":", e.what());
    }
    // Also stores the null left by an exception, so a bad path is logged once rather than on each
    // frame.
    by_path_.emplace(path, texture);
    return texture;
}

std::shared_ptr<orv::texture> icon_cache::icon(const std::string& name) {
    if (name.empty()) {
        return nullptr;
    }
    return load_texture(folder_ + "/" + name);
}

std::shared_ptr<orv::texture> icon_cache::item_icon(const std::string& item_id) {
    if (const auto found = by_item_.find(item_id); found != by_item_.end()) {
        return found->second;
    }
    const item_definition* item = find_item(item_id);
    const std::string path = item_icon_path(folder_, item ? *item : item_definition{});
    std::shared_ptr<orv::texture> texture = load_texture(path);
    // Unknown ids are stored too, so an id keeps its first answer for as long as the cache lives.
    by_item_.emplace(item_id, texture);
    return texture;
}

std::shared_ptr<orv::texture> icon_cache::status_icon(const status_effect& effect) {
    // The visual goes before the id, and for each name a skill goes before an item. A skill
    // without an icon does not end the search: an item of the same name may still supply one.
    for (const std::string* name : {&effect.visual, &effect.id}) {
        if (name->empty()) {
            continue;
        }
        if (const skill* s = find_skill(*name); s && !s->icon.empty()) {
            return icon(s->icon);
        }
        // Checked first because item_icon would answer an unknown name with the placeholder, and
        // the id would never be tried.
        if (find_item(*name)) {
            return item_icon(*name);
        }
    }
    return nullptr;
}

ImTextureID icon_cache::icon_id(const std::string& name) { return imgui_texture(icon(name).get()); }

ImTextureID icon_cache::item_icon_id(const std::string& item_id) { return imgui_texture(item_icon(item_id).get()); }

ImTextureID icon_cache::status_icon_id(const status_effect& effect) {
    return imgui_texture(status_icon(effect).get());
}

std::array<float, 4> status_kind_color(status_kind kind) {
    switch (kind) {
    case status_kind::ward: return {0.55f, 0.75f, 1.0f, 1.0f};
    case status_kind::might: return {1.0f, 0.72f, 0.25f, 1.0f};
    case status_kind::frailty: return {0.75f, 0.35f, 0.8f, 1.0f};
    case status_kind::renewal: return {0.45f, 0.9f, 0.5f, 1.0f};
    case status_kind::affliction: return {0.55f, 0.8f, 0.25f, 1.0f};
    case status_kind::hobbled: return {0.6f, 0.6f, 0.7f, 1.0f};
    case status_kind::hastened: return {0.55f, 0.9f, 0.95f, 1.0f};
    case status_kind::guarded: return {0.8f, 0.8f, 0.85f, 1.0f};
    case status_kind::taunted: return {0.95f, 0.35f, 0.25f, 1.0f};
    default: return {1.0f, 1.0f, 1.0f, 1.0f};  // stunned to encased, and unknown kinds
    }
}

}  // namespace quillmere
