#pragma once
// Drawables that put meshes into a scene: one mesh, or a multi-mesh made of one part instance
// per mesh. Drawing records commands only.
#include <memory>

#include "engine/scene/render_object_3d.hpp"

namespace orv {

class mesh_3d;
class multimesh_3d;

class mesh_instance_3d : public render_object_3d {
public:
    explicit mesh_instance_3d(const std::shared_ptr<mesh_3d>& mesh);
    ~mesh_instance_3d() override;

    void draw(command_list& list, const render_context& context) override;
    // True when the effective material is see-through (dissolve below 1).
    bool is_transparent() const override;
    // The mesh's radius times the largest absolute scale component; 0 without a mesh.
    float bounding_radius() const override;

    // Adds uniforms to every draw of the mesh; derived drawables (terrain) override it.
    virtual void push_extra_uniforms(command_list& list, const render_context& context);

    std::shared_ptr<mesh_3d> mesh() const { return mesh_; }
    void set_mesh(std::shared_ptr<mesh_3d> value) { mesh_ = std::move(value); }

    // The node's own material when set, else the mesh's.
    std::shared_ptr<::orv::material> effective_material() const;

private:
    std::shared_ptr<mesh_3d> mesh_;
};

class multimesh_instance_3d : public render_object_3d {
public:
    // Makes one mesh instance per part (in order) and adds each as a drawable child.
    explicit multimesh_instance_3d(const std::shared_ptr<multimesh_3d>& multimesh);
    ~multimesh_instance_3d() override;

    void update_directions() override;
    // Draws the part instances, each given this node's sheen and fog limit first.
    void draw(command_list& list, const render_context& context) override;
    // Only the node's own material counts.
    bool is_transparent() const override;
    // Largest part radius times the largest absolute scale component times 1.35.
    float bounding_radius() const override;
    // Stored here and given to every drawable child.
    void set_material(std::shared_ptr<::orv::material> value) override;

    std::shared_ptr<multimesh_3d> multimesh() const { return multimesh_; }

protected:
    struct without_parts_t {};
    // Keeps the multimesh but makes no part instances: for a drawable that draws the parts itself.
    multimesh_instance_3d(const std::shared_ptr<multimesh_3d>& multimesh, without_parts_t);

private:
    std::shared_ptr<multimesh_3d> multimesh_;
};

// Largest absolute component of a scale.
float largest_scale(const glm::vec3& scale);

}  // namespace orv
