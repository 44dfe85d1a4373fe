#pragma once
// A release made in code for updater tests: files by path with their contents, the manifest that
// lists them and the object store (one object per digest), which can be served by the test
// website or handed out by an in-process download.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/assets/sha256.hpp"
#include "launcher/manifest.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/test_website.hpp"

namespace qm_test {

// Where the test website serves a release's files.
inline const std::string store = "/downloads/linux";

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

// A program folder for the real launcher: `installed` in place, and the website, which the folder's
// defaults file names, serving every object of both releases and the manifest of `offered`.
inline void serve_for_launcher(const temp_folder& dir, test_website& site, const release_fixture& installed,
                               const release_fixture& offered) {
    installed.install_into(dir.path());
    site.keep_history(false);
    installed.serve(site, store);
    offered.serve(site, store);
    dir.write("settings.default.json", R"({"site_url": ")" + site.url() + R"("})");
}

// The whole file as text; empty when it cannot be read.
inline std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes told by their size and digest: what a test compares when they may be a program's
// megabytes, so a failure prints two short lines.
inline std::string described(std::string_view bytes) { return std::to_string(bytes.size()) + " bytes, SHA-256 " + sha256_hex(bytes); }
inline std::string bytes_of(const std::filesystem::path& file) {
    return std::filesystem::is_regular_file(file) ? described(file_text(file)) : "no file at " + file.string();
}

// Whether a program's log file holds the text yet.
inline bool log_says(const std::filesystem::path& log, std::string_view what) { return file_text(log).find(what) != std::string::npos; }

// Which of `releases` the folder holds exactly: its record, each of its files byte for byte,
// and nothing else but the defaults file, the names in `also` (a program placed there by the
// test) and, while the release is not yet `target` (the one the website offers), objects staged
// for it. Null, with the reasons in `why`, for anything else.
inline const release_fixture* whole_release(const std::filesystem::path& folder, const std::vector<const release_fixture*>& releases,
                                            const release_fixture* target, std::string& why, const std::set<std::string>& also = {}) {
    why.clear();
    namespace fs = std::filesystem;
    const std::string record = file_text(folder / "installed.json");
    const release_fixture* r = nullptr;
    for (const auto* candidate : releases)
        if (record == quillmere::launcher::manifest_to_json(candidate->manifest)) r = candidate;
    if (r == nullptr) {
        why = "the record is no release's";
        return nullptr;
    }
    std::set<std::string> files, folders;
    for (const auto& f : r->manifest.files) {
        files.insert(f.path);
        for (fs::path up = fs::path(f.path).parent_path(); !up.empty(); up = up.parent_path()) folders.insert(up.string());
        if (file_text(folder / f.path) != r->objects.at(f.sha256)) why += f.path + " is not whole; ";
    }
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: a link is named as itself, wherever it leads.
        const std::string rel = it->path().lexically_relative(folder).string();
        if (rel == "installed.json" || rel == "settings.default.json" || also.count(rel)) continue;
        const bool staged = rel == ".update" || (rel.starts_with(".update/") && rel.size() == 8 + 64 && fs::is_regular_file(fs::symlink_status(it->path())));
        if (staged && r != target) continue;
        const bool expected = !it->is_symlink() && (it->is_directory() ? folders.count(rel) > 0 : files.count(rel) > 0);
        if (!expected) why += rel + " should not be there; ";
    }
    return why.empty() ? r : nullptr;
}

}  // namespace qm_test
