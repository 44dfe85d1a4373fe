#pragma once
// A release made in code for updater tests: files by path with their contents, the manifest that
// lists them and the object store (one object per digest), which can be served by the test
// website or handed out by an in-process download.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "game/assets/sha256.hpp"
#include "launcher/manifest.hpp"
#include "tools/test_website.hpp"

namespace qm_test {

inline std::string sha256_hex(std::string_view bytes) {
    quillmere::sha256 h;
    h.init();
    h.update(bytes.data(), bytes.size());
    return h.hex();
}

struct release_fixture {
    quillmere::launcher::manifest manifest;
    std::map<std::string, std::string> objects;  // digest -> content

    release_fixture& add(const std::string& path, const std::string& content) {
        const std::string digest = sha256_hex(content);
        manifest.files.push_back({path, content.size(), digest});
        objects[digest] = content;
        return *this;
    }

    // The release installed in `dir`: its files written and its record in place.
    void install_into(const std::filesystem::path& dir) const {
        for (const auto& f : manifest.files) {
            const auto full = dir / f.path;
            std::filesystem::create_directories(full.parent_path());
            std::ofstream(full, std::ios::binary | std::ios::trunc) << objects.at(f.sha256);
        }
        std::ofstream(dir / "installed.json", std::ios::binary | std::ios::trunc) << quillmere::launcher::manifest_to_json(manifest);
    }

    // The manifest at `store` + "/manifest.json", each object at `store` + "/objects/xx/<digest>".
    void serve(test_website& site, const std::string& store) const {
        site.on(store + "/manifest.json", website_answer::json(quillmere::launcher::manifest_to_json(manifest)));
        for (const auto& [digest, content] : objects)
            site.on(store + "/objects/" + digest.substr(0, 2) + "/" + digest, website_answer::with_status(200, content));
    }
};

// The whole file as text; empty when it cannot be read.
inline std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qm_test
