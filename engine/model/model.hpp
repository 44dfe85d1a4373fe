#pragma once
// Something that can be loaded from a path and shown by any number of drawable nodes.
#include <memory>
#include <string>

namespace orv {

class multimesh_3d;
class object_3d;

class model : public std::enable_shared_from_this<model> {
public:
    virtual ~model();
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    // A new drawable node showing the model; the model must be held by a shared pointer.
    virtual std::shared_ptr<object_3d> make_instance() = 0;
    virtual void load(const std::string& path) = 0;

    // Every mesh of the model, in the order instances read them.
    std::shared_ptr<multimesh_3d> multimesh() const { return multimesh_; }
    std::string name() const { return name_; }

protected:
    model() = default;

    std::shared_ptr<multimesh_3d> multimesh_;
    std::string name_;
};

}  // namespace orv
