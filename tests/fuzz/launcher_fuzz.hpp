#pragma once
// Fuzz entry points for the launcher's release manifest, installed-files record and update
// journal readers, shared by the libFuzzer targets (scripts/fuzz) and the corpus replay test.
// Each returns null when every check held, else a text naming the broken one.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/case_fold.hpp"
#include "launcher/manifest.hpp"
#include "launcher/manifest_document.hpp"
#include "launcher/update_journal.hpp"
#include "launcher/update_plan.hpp"

#include "tests/fuzz/fuzz_target.hpp"

namespace qm_fuzz {

// The reader must match the rules applied to a plain parse of the same text, and what it accepts
// must be safe to use and read back the same after writing.
inline const char* release_manifest_one(const std::uint8_t* data, std::size_t size) {
    using namespace quillmere::launcher;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = parse_manifest(text);
    const auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false, false);
    const auto plain = doc.is_discarded() ? std::nullopt : manifest_from_document(doc);
    if (ours != plain) return "pruned reading differs from the plain one";
    if (!ours) return nullptr;
    // Names as a file system that ignores case sees them.
    std::set<std::string> paths;
    for (const auto& f : ours->files)
        if (!paths.insert(fold_case(f.path)).second) return "a path named twice accepted";
    for (const auto& f : ours->files) {
        if (!is_safe_path(f.path)) return "unsafe path accepted";
        if (!is_digest(f.sha256)) return "digest that is not 64 hexadecimal characters accepted";
        // Every folder of the path, one by one: no other entry may be a file there.
        const std::string folded = fold_case(f.path);
        for (auto slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1))
            if (paths.count(folded.substr(0, slash))) return "a path that is another entry's folder accepted";
    }
    if (parse_manifest(manifest_to_json(*ours)) != ours) return "written manifest reads back differently";
    return nullptr;
}

// One folder per process holding only the record under test.
inline const std::filesystem::path& record_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-fuzz-record-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()) ? pattern : std::string("."));
    }();
    return folder;
}

// The record reads as the manifest reader reads its text (or empty), and a plan made from it only
// ever removes safe paths.
inline const char* installed_record_one(const std::uint8_t* data, std::size_t size) {
    using namespace quillmere::launcher;
    const auto& dir = record_folder();
    {
        std::ofstream out(dir / "installed.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const manifest record = read_installed(dir);
    const auto direct = parse_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (record != direct.value_or(manifest{})) return "record differs from the manifest reader";
    manifest release;
    release.files = {{"keep", 1, std::string(64, 'a')}, {"data/new", 2, std::string(64, 'b')}};
    const update_plan plan = make_plan(record, release, dir);
    for (const auto& p : plan.to_remove)
        if (!is_safe_path(p)) return "plan removes an unsafe path";
    if (plan.to_fetch.size() != 2 || plan.total_bytes != 3) return "plan fetch differs for files that are not on disk";
    return nullptr;
}

// What the journal reader accepts names only safe paths, and writes back to the same journal.
// What is read of a journal too spoiled to be read whole names only safe paths too, and every
// path of a whole one by its place.
inline const char* update_journal_one(const std::uint8_t* data, std::size_t size) {
    using namespace quillmere::launcher;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream stream(text);
    const journal_remnant remnant = read_journal_remnant(stream);
    for (const auto* list : {&remnant.files, &remnant.removals})
        for (const auto& [place, path] : *list)
            if (!is_safe_path(path)) return "unsafe path read from a spoiled journal";
    const auto journal = parse_journal(text);
    if (!journal) return nullptr;
    for (std::size_t i = 0; i < journal->files.size(); ++i)
        if (!remnant.files.count(i) || remnant.files.at(i) != journal->files[i].path) return "a whole journal's file path not read by its place";
    if (is_repair_mark(*journal)) {
        if (!journal->files.empty() || !journal->removals.empty()) return "a repair mark that names changes accepted";
    } else if (!is_digest(journal->record_sha256)) {
        return "record digest that is not one accepted";
    }
    if (journal->repair && (!is_safe_path(journal->kept_in) || journal->kept_in.find('/') != std::string::npos))
        return "a kept folder outside the program folder accepted";
    for (const auto& f : journal->files) {
        if (!is_safe_path(f.path)) return "unsafe file path accepted";
        if (f.folders_made_from && *f.folders_made_from >= static_cast<std::size_t>(std::count(f.path.begin(), f.path.end(), '/')))
            return "made folders beyond the path's accepted";
    }
    for (const auto* list : {&journal->removals, &journal->new_folders, &journal->kept_folders})
        for (const auto& p : *list)
            if (!is_safe_path(p)) return "unsafe path accepted";
    if (parse_journal(journal_to_json(*journal)) != journal) return "written journal reads back differently";
    return nullptr;
}

inline std::vector<std::string> update_journal_seeds() {
    using namespace quillmere::launcher;
    update_journal j;
    j.record_sha256 = std::string(64, 'a');
    j.files = {{"quillmere-online", was_there::file, false}, {"config/a.json", was_there::nothing, true}, {"opts", was_there::folder, false}};
    j.removals = {"config", "opts/a.json", "data/gone/x.txt"};
    j.new_folders = {"config"};
    j.kept_folders = {"data", "data/gone", "opts"};
    update_journal empty;
    empty.record_sha256 = std::string(64, '0');
    // This launcher's form: made folders named by the file they hold, a repair over a kept folder.
    update_journal deep;
    deep.record_sha256 = std::string(64, 'b');
    deep.files = {{"a/b/c/d.bin", was_there::nothing, true, false, 1}, {"a/e", was_there::file, true, true}};
    deep.kept_folders = {"a/x/y"};
    deep.repair = true;
    deep.kept_in = ".update.old";
    return {journal_to_json(j), journal_to_json(empty), journal_to_json(deep), journal_to_json(repair_mark(".update.old.2"))};
}

inline const target release_manifest_target{"release_manifest", release_manifest_one};
inline const target installed_record_target{"installed_record", installed_record_one};
inline const target update_journal_target{"update_journal", update_journal_one, update_journal_seeds};

}  // namespace qm_fuzz
