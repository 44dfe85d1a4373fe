#include "launcher/manifest.hpp"
#include "launcher/manifest_document.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "engine/core/files.hpp"
#include "launcher/case_fold.hpp"
#include "launcher/program.hpp"

namespace quillmere::launcher {

namespace {

using json = nlohmann::json;

// Converts any JSON number without undefined behaviour: negative gives 0, beyond range the
// largest count, a fraction is cut.
std::uint64_t saturating_size(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) return 0;  // the library keeps non-negative integers unsigned
    const double d = v.get<double>();
    if (!(d > 0)) return 0;
    if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Keeps only what the reader looks at, so hostile nesting or bulk under ignored keys is never
// built up in memory. Depth 1 holds the top-level members, depth 3 the members of a file object;
// a container at depth 3 or deeper can only be a value the reader rejects anyway.
bool keep_event(int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
        case json::parse_event_t::key: {
            if (depth != 1 && depth != 3) return true;
            const auto& k = parsed.get_ref<const std::string&>();
            if (depth == 1) return k == "version" || k == "files";
            return k == "path" || k == "size" || k == "sha256";
        }
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start: return depth < 3;
        default: return true;
    }
}

// A path as a reason names it: a long one cut between two characters.
std::string reason_path(std::string_view path) {
    constexpr std::size_t most = 60;
    if (path.size() <= most) return std::string(path);
    return std::string(path.substr(0, whole_characters(path, most))) + "\u2026";
}

// Entries that cannot all be installed: one path named twice (a second install every start), or
// a path that another entry needs as its folder ("ab" and "ab/c"). Names are compared with case
// folded, as a file system that ignores case sees them. One ordered look-up per entry, so a long
// path costs its length, not its length squared. The reason, when there is one.
std::optional<std::string> paths_collide(const std::vector<file_entry>& files) {
    std::map<std::string, const std::string*> paths;  // folded -> as listed
    for (const auto& f : files)
        if (const auto [at, added] = paths.emplace(fold_case(f.path), &f.path); !added)
            return f.path == *at->second ? "it names " + reason_path(f.path) + " twice"
                                         : "it names " + reason_path(*at->second) + " and " + reason_path(f.path) +
                                               ", one name where letter case is not told apart";
    std::string folder;
    for (const auto& [p, listed] : paths) {
        // Every path inside "p/" sorts at or after "p/", before anything that does not start so.
        folder.assign(p).push_back('/');
        if (const auto inside = paths.lower_bound(folder); inside != paths.end() && inside->first.starts_with(folder))
            return "it names " + reason_path(*listed) + " both as a file and as the folder of " + reason_path(*inside->second);
    }
    return std::nullopt;
}

// Whether the first part of a path (case folded) is a name the launcher keeps for itself: its
// record, the staging folder, a left-over it deletes at every start, or, with more parts after
// it, one of the programs (which must stay files).
bool is_own_name(std::string_view first, bool more_follow) {
    const std::string name = fold_case(first);
    if (name == record_name || name == record_new_name || name == staging_name) return true;
    for (const auto leftover : leftover_names)
        if (name == fold_case(leftover)) return true;
    return more_follow && std::find(program_names.begin(), program_names.end(), name) != program_names.end();
}

enum class path_fault { none, outside, own_name };

path_fault path_fault_of(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\' || path.back() == '/') return path_fault::outside;
    if (path.find(':') != std::string_view::npos || path.find('\0') != std::string_view::npos) return path_fault::outside;
    bool own = false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos) return path_fault::outside;
        if (start == 0) own = is_own_name(part, end != std::string_view::npos);
        if (end == std::string_view::npos) return own ? path_fault::own_name : path_fault::none;
        start = end + 1;
    }
}

}  // namespace

bool is_safe_path(std::string_view path) { return path_fault_of(path) == path_fault::none; }

std::optional<std::string_view> first_name_longer_than(std::string_view path, std::size_t most) {
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (name.size() > most) return name;
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
}

bool is_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!is_hex(c)) return false;
    return true;
}

std::optional<manifest> manifest_from_document(const nlohmann::json& doc) { return manifest_from_document(doc, nullptr); }

std::optional<manifest> manifest_from_document(const nlohmann::json& doc, std::string* why) {
    const auto refuse = [why](std::string reason) -> std::optional<manifest> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    try {
        if (!doc.is_object()) return std::nullopt;
        manifest m;
        if (const auto v = doc.find("version"); v != doc.end()) m.version = v->get<std::string>();
        // Walking the elements: null gives none, an object its member values.
        for (const json& element : doc.at("files")) {
            if (!element.is_object()) return std::nullopt;
            file_entry f;
            f.path = element.at("path").get<std::string>();
            const json& size = element.at("size");
            if (!size.is_number()) return std::nullopt;
            f.size = saturating_size(size);
            f.sha256 = element.at("sha256").get<std::string>();
            switch (path_fault_of(f.path)) {
                case path_fault::none: break;
                case path_fault::own_name: return refuse("it names " + reason_path(f.path) + ", which the launcher keeps for itself");
                case path_fault::outside: return refuse("it names " + reason_path(f.path) + ", which is not a path inside the program folder");
            }
            if (const auto name = first_name_longer_than(f.path, max_name_bytes))
                return refuse("the name " + reason_path(*name) + " is longer than a file system allows (" + std::to_string(max_name_bytes) +
                              " bytes)");
            if (!is_digest(f.sha256)) return refuse("it gives " + reason_path(f.path) + " no SHA-256 digest");
            m.files.push_back(std::move(f));
        }
        if (auto clash = paths_collide(m.files)) return refuse(std::move(*clash));
        return m;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<manifest> parse_manifest(std::string_view json_text) { return parse_manifest(json_text, nullptr); }

std::optional<manifest> parse_manifest(std::string_view json_text, std::string* why) {
    if (why) why->clear();
    try {
        return manifest_from_document(json::parse(json_text.begin(), json_text.end(), keep_event, true, false), why);
    } catch (const json::exception&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

manifest read_installed(const std::filesystem::path& dir) {
    auto file = orv::files::regular_file::open((dir / record_name).string());
    if (!file || file->length() > max_record_bytes) return {};
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file->descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        if (got == 0) break;
        if (text.size() + static_cast<std::size_t>(got) > max_record_bytes) return {};
        text.append(buffer, static_cast<std::size_t>(got));
    }
    auto m = parse_manifest(text);
    return m ? std::move(*m) : manifest{};
}

std::string manifest_to_json(const manifest& m) {
    json files = json::array();
    for (const auto& f : m.files) files.push_back({{"path", f.path}, {"sha256", f.sha256}, {"size", f.size}});
    const json doc = {{"files", std::move(files)}, {"version", m.version}};
    // Manifests come from the reader, so their texts are valid UTF-8; replace anything else rather
    // than throw.
    return doc.dump(1, ' ', false, json::error_handler_t::replace);
}

}  // namespace quillmere::launcher
