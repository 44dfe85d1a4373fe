#pragma once
// One process-wide file layer: every file the engine loads is read through it. By default it
// reads the disk; an application may install a source of its own (the game's bundles).
// Any thread may call it.
#include <memory>
#include <optional>
#include <string>

namespace orv::files {

// A provider of whole files. Consistent sources answer `exists` true exactly for the paths that
// `read` answers with content. read/exists may run on several threads at once.
class source {
public:
    virtual ~source() = default;
    virtual std::optional<std::string> read(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
};

// Installs `src` (pass it with std::move: the caller's pointer is left empty); an empty pointer
// goes back to the disk. The previous source may be destroyed here: its destructor must not call
// back into the layer.
void set_source(std::shared_ptr<source> src);

bool exists(const std::string& path);
std::optional<std::string> read(const std::string& path);

// The disk alone, for sources that fall back to it. Only regular files (links followed) are
// read; a missing, unreadable or non-regular path gives an empty optional.
std::optional<std::string> read_from_disk(const std::string& path);

}  // namespace orv::files
