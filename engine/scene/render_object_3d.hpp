#pragma once
// Abstract base of every node that draws. Drawing state (layer, polygon mode, primitive,
// visibility, shader, scene) is handed down to the drawable children; drawing itself only
// records commands into a command list.
#include <cstdint>
#include <memory>
#include <set>

#include "engine/scene/object_3d.hpp"

namespace orv {

class command_list;
struct render_context;
class shader;
class material;
class scene_3d;
class render_resources;

class render_object_3d : public object_3d {
public:
    using render_child_set =
        std::set<std::shared_ptr<render_object_3d>, std::owner_less<std::shared_ptr<render_object_3d>>>;

    explicit render_object_3d(const std::string& id);
    ~render_object_3d() override;

    virtual void draw(command_list& list, const render_context& context) = 0;
    // Makes and uploads the GL objects the next draws need; the renderer calls it for every
    // drawable of the scene before the passes begin, so `draw` only records. The base
    // prepares the drawable children.
    virtual void prepare(render_resources& resources);
    virtual bool is_transparent() const;
    virtual bool casts_shadow() const;
    // Radius of the culling sphere around the position; 0 = never culled.
    virtual float bounding_radius() const;
    virtual void set_render_mode(std::int32_t mode);
    virtual std::int32_t render_mode() const;
    virtual void set_render_layer(std::int32_t layer);
    virtual std::int32_t render_layer() const;
    virtual void set_primitive_mode(std::int32_t mode);
    virtual std::int32_t primitive_mode() const;
    virtual void set_visible(bool value);
    virtual bool visible() const;
    virtual void set_shader(std::shared_ptr<::orv::shader> program);
    virtual std::shared_ptr<::orv::shader> shader() const;
    // Not handed down.
    virtual void set_material(std::shared_ptr<::orv::material> value);
    virtual std::shared_ptr<::orv::material> material() const;
    // The link back is not owning: a scene dropped by everyone else is freed even while
    // drawables still sit in it.
    virtual void set_scene(std::shared_ptr<scene_3d> value);

    void add_child(std::shared_ptr<object_3d> child) override;
    void remove_child(std::shared_ptr<object_3d> child) override;
    nlohmann::json to_json() const override;
    void from_json(const nlohmann::json& value) override;

    // Empty when the node is in no scene or its scene is gone.
    std::shared_ptr<scene_3d> scene() const;
    // The set itself: copy it before adding or removing children while walking it.
    const render_child_set& render_children() const { return render_children_; }

    void set_sheen(float amount, const glm::vec3& colour, float tint);
    float sheen_amount() const { return sheen_amount_; }
    const glm::vec3& sheen_colour() const { return sheen_colour_; }
    float sheen_tint() const { return sheen_tint_; }
    void set_fog_limit(float value);
    float fog_limit() const { return fog_limit_; }
    void set_glow_outline(float width, const glm::vec3& colour);
    float glow_outline_width() const { return glow_outline_width_; }
    const glm::vec3& glow_outline_colour() const { return glow_outline_colour_; }
    void set_outline(float width, const glm::vec3& colour);
    float outline_width() const { return outline_width_; }
    const glm::vec3& outline_colour() const { return outline_colour_; }

private:
    // The scene empties the link directly when a drawable leaves it.
    friend class scene_3d;

    std::shared_ptr<::orv::shader> shader_;
    std::weak_ptr<scene_3d> scene_;
    std::shared_ptr<::orv::material> material_;
    float outline_width_ = 0.0f;
    float glow_outline_width_ = 0.0f;
    glm::vec3 glow_outline_colour_{1.0f};
    float sheen_amount_ = 0.0f;
    float sheen_tint_ = 0.0f;
    float fog_limit_ = 1.0f;
    glm::vec3 sheen_colour_{1.0f};
    glm::vec3 outline_colour_{1.0f};
    render_child_set render_children_;
    std::int32_t render_layer_ = 0;
    std::int32_t render_mode_ = 6914;     // GL_FILL
    std::int32_t primitive_mode_ = 4;     // GL_TRIANGLES
    bool visible_ = true;
};

}  // namespace orv
