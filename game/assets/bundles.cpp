#include "game/assets/bundles.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/ascii.hpp"
#include "engine/core/files.hpp"
#include "engine/core/json_depth.hpp"
#include "game/assets/game_data.hpp"
#include "game/assets/little_endian.hpp"

namespace quillmere {

namespace {

namespace fs = std::filesystem;

struct bundle_entry {
    std::string bundle;  // the bundle file, as the folder text joined with its name
    std::uint64_t offset = 0;  // from the start of the bundle file
    std::uint64_t size = 0;
};

// Largest position a file can have; stored ranges must end at or before it.
constexpr std::uint64_t max_position = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// Exactly `size` bytes at `offset`, or nothing when the file does not hold them all.
std::optional<std::string> read_range(const orv::files::regular_file& file, std::uint64_t offset, std::uint64_t size) {
    if (offset > file.length() || size > file.length() - offset) return std::nullopt;
    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(file.descriptor(), bytes.data() + done, static_cast<std::size_t>(size - done),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // an error, or the file shrank
        done += static_cast<std::uint64_t>(n);
    }
    return bytes;
}

using orv::ascii_lower;

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

class bundled_assets final : public asset_source, public orv::files::source {
public:
    explicit bundled_assets(const seal_key& key) : key_(key) {}

    bool open_folder(const std::string& folder);
    const bundle_entry* find(const std::string& path) const;

    // Each overrides the slot of both bases.
    std::optional<std::string> read(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::vector<std::string> list(const std::string& folder) override;

private:
    // The entries of one bundle, or nothing when it must be rejected as a whole.
    std::optional<std::vector<std::pair<std::string, bundle_entry>>> read_directory(const std::string& bundle) const;

    std::string root_;
    std::string prefix_;  // root_ followed by one '/'
    std::map<std::string, bundle_entry> entries_;
    std::map<std::string, std::string> folded_;
    seal_key key_;
};

bool bundled_assets::open_folder(const std::string& folder) {
    const std::string normal = normalise_path(folder);
    if (normal.empty()) return false;
    root_ = fs::path(normal).parent_path().generic_string();
    prefix_ = (!root_.empty() && root_.back() == '/') ? root_ : root_ + "/";

    // Sorted, so that which bundle serves a path two of them hold does not depend on the platform.
    std::vector<std::string> names;
    std::error_code ec;
    if (folder.find('\0') == std::string::npos) {
        fs::directory_iterator it(folder, ec);
        const fs::directory_iterator end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            if (p.extension() == bundle_extension) names.push_back(p.filename().string());
        }
    }
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string bundle = (fs::path(folder) / name).string();
        auto found = read_directory(bundle);
        if (!found) {
            std::fprintf(stderr, "assets: %s is not a bundle this game can read\n", bundle.c_str());
            continue;
        }
        for (auto& [path, entry] : *found) entries_.insert_or_assign(std::move(path), std::move(entry));
    }

    for (const auto& stored : entries_) folded_.emplace(ascii_lower(stored.first), stored.first);
    return !entries_.empty();
}

std::optional<std::vector<std::pair<std::string, bundle_entry>>> bundled_assets::read_directory(
    const std::string& bundle) const try {
    const auto file = orv::files::regular_file::open(bundle);
    if (!file) return std::nullopt;
    const auto header = read_range(*file, 0, bundle_header_size);
    if (!header || std::string_view(*header).substr(0, bundle_magic.size()) != bundle_magic) return std::nullopt;
    const std::uint64_t directory_length = read_le64(header->data() + 8);
    if (directory_length > bundle_max_directory) return std::nullopt;
    auto directory = read_range(*file, bundle_header_size, directory_length);
    if (!directory) return std::nullopt;
    auto text = unseal(std::move(*directory), key_);
    if (!text) return std::nullopt;

    const auto json = orv::parse_json(*text, false);
    if (!json.is_object() || json.empty() || !json.contains("files")) return std::nullopt;
    const auto& files = json["files"];
    if (!files.is_array()) return std::nullopt;

    const std::uint64_t data_start = bundle_header_size + directory_length;
    std::vector<std::pair<std::string, bundle_entry>> found;
    found.reserve(files.size());
    for (const auto& element : files) {
        if (!element.is_array() || element.size() < 3) return std::nullopt;
        const auto& path = element[0];
        const auto& offset = element[1];
        const auto& size = element[2];
        if (!path.is_string() || !offset.is_number_unsigned() || !size.is_number_unsigned()) return std::nullopt;
        const auto& text_path = path.get_ref<const std::string&>();
        if (!is_safe_bundle_path(text_path)) return std::nullopt;
        const auto offset_value = offset.get<std::uint64_t>();
        const auto size_value = size.get<std::uint64_t>();
        if (offset_value > max_position - data_start || size_value > max_position - data_start - offset_value)
            return std::nullopt;
        found.emplace_back(text_path, bundle_entry{bundle, data_start + offset_value, size_value});
    }
    return found;
} catch (const std::exception&) {
    return std::nullopt;
}

const bundle_entry* bundled_assets::find(const std::string& path) const {
    const std::string normal = normalise_path(path);
    if (normal.size() <= prefix_.size() || !starts_with(normal, prefix_)) return nullptr;
    const std::string rest = normal.substr(prefix_.size());
    if (auto it = entries_.find(rest); it != entries_.end()) return &it->second;
    if (auto it = folded_.find(ascii_lower(rest)); it != folded_.end()) return &entries_.at(it->second);
    return nullptr;
}

std::optional<std::string> bundled_assets::read(const std::string& path) {
    const bundle_entry* entry = find(path);
    if (!entry) return orv::files::read_from_disk(path);
    const auto file = orv::files::regular_file::open(entry->bundle);
    if (!file) return std::nullopt;
    auto stored = read_range(*file, entry->offset, entry->size);
    if (!stored) return std::nullopt;
    return unseal(std::move(*stored), key_);
}

bool bundled_assets::exists(const std::string& path) {
    if (find(path)) return true;
    if (path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

std::vector<std::string> bundled_assets::list(const std::string& folder) {
    std::vector<std::string> out = list_disk_folder(folder);
    const std::string normal = normalise_path(folder);
    std::string inside;
    if (normal.empty()) return out;
    if (normal == root_) {
        inside.clear();
    } else if (normal.size() > prefix_.size() && starts_with(normal, prefix_)) {
        inside = normal.substr(prefix_.size()) + "/";
    } else {
        return out;
    }
    for (auto it = entries_.lower_bound(inside); it != entries_.end() && starts_with(it->first, inside); ++it)
        out.push_back(folder + "/" + it->first.substr(inside.size()));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

std::string normalise_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) return {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec || absolute.empty()) return {};
    std::string text = absolute.lexically_normal().generic_string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool is_safe_bundle_path(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool mount_bundles(const std::string& folder) { return mount_bundles(folder, configured_seal_key()); }

bool mount_bundles(const std::string& folder, const seal_key& key) {
    auto bundles = std::make_shared<bundled_assets>(key);
    if (!bundles->open_folder(folder)) return false;
    set_asset_source(bundles);
    orv::files::set_source(std::move(bundles));
    return true;
}

void unmount_bundles() {
    set_asset_source(nullptr);
    orv::files::set_source(nullptr);
}

}  // namespace quillmere
