/*
 * Serves game files out of sealed bundle files, falling back to the disk for paths no bundle
 * lists. Mounting reads the directory of each bundle in a folder, checks it and merges its entries
 * into one index, then installs a single object as both the game's and the engine's file source. A
 * later read looks the path up in that index, reads the stored range from the bundle and unseals
 * it with the key given at mounting. The index is filled once, before the object is installed, and
 * lookups rely on it staying unchanged. A bundle that breaks a rule is skipped whole, and the
 * others still load.
 */
#include "game/assets/bundles.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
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
#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "game/assets/game_data.hpp"
#include "game/assets/little_endian.hpp"

namespace quillmere {

namespace {

namespace fs = std::filesystem;

// Where one file's stored bytes lie, with the offset already counted from the start of the bundle.
struct bundle_entry {
    std::string bundle;  // the bundle file, as the folder text joined with its name
    std::uint64_t offset = 0;  // from the start of the bundle file
    std::uint64_t size = 0;
};

// Largest position a file can have; stored ranges must end at or before it.
constexpr std::uint64_t max_position = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// Exactly `size` bytes at `offset`, or nothing when the file does not hold them all.
std::optional<std::string> read_range(const orv::files::regular_file& file, std::uint64_t offset, std::uint64_t size) {
    // Subtracting instead of adding offset and size avoids wrapping round. In a file of 100 bytes,
    // offset 90 with size 20 fails because 20 > 10.
    if (offset > file.length() || size > file.length() - offset) return std::nullopt;
    std::string bytes;
    // A size within the file can still be more than memory allows; that counts as a failed read
    // and does not throw.
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    std::uint64_t done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked, so the loop goes on from what is done. An
        // interrupted call is retried.
        const ssize_t n = ::pread(file.descriptor(), bytes.data() + done, static_cast<std::size_t>(size - done),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // an error, or the file shrank
        done += static_cast<std::uint64_t>(n);
    }
    return bytes;
}

using orv::ascii_lower;

// An entry as the directory states it; read_directory still has to check its path and range.
struct stored_file {
    std::string path;
    std::uint64_t offset = 0;  // from the start of the data area
    std::uint64_t size = 0;
};

// Reads a bundle directory without building a document, so that what it makes is the entries
// however the text is shaped. Its rules are those of the parsed document: the text is one object
// whose "files" member (the last, if named twice) is an array of arrays, each [path, offset, size]
// with any further elements ignored; any other shape rejects the bundle.
class directory_reader {
public:
    using json = nlohmann::json;

    // The stored files, or nothing when the text breaks the rules or lists more than
    // bundle_max_entries.
    static std::optional<std::vector<stored_file>> read(std::string_view text) {
        directory_reader reader;
        // Success needs both well-formed text and a good "files" member, so an object without one
        // is refused too.
        if (!json::sax_parse(text.begin(), text.end(), &reader) || reader.files_ != state::good) return std::nullopt;
        return std::move(reader.entries_);
    }

    bool null() { return take(kind::other); }
    bool boolean(bool) { return take(kind::other); }
    bool number_integer(json::number_integer_t) { return take(kind::other); }
    bool number_unsigned(json::number_unsigned_t n) {
        // Only non-negative whole numbers arrive here. Negative numbers and fractions come through
        // the other callbacks and cannot serve as an offset or size.
        number_ = n;
        return take(kind::count);
    }
    bool number_float(json::number_float_t, const json::string_t&) { return take(kind::other); }
    bool string(json::string_t& text) {
        // Points at the parser's own string, so take has to copy it within this call.
        text_ = &text;
        return take(kind::text);
    }
    bool binary(json::binary_t&) { return take(kind::other); }
    bool start_object(std::size_t) { return open(kind::container); }
    bool key(json::string_t& name) {
        // Only a key of the top object counts; a "files" nested deeper is ignored.
        files_next_ = depth_ == 1 && name == "files";
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(kind::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

private:
    enum class kind { text, count, array, container, other };
    enum class state { none, good, bad };

    // One value at the current depth (containers count as one, at their start).
    bool take(kind k) {
        // For {"files":[["a.png",0,5]]}, the object is taken at depth 0, the outer array at 1, the
        // entry at 2 and its three fields at 3.
        switch (depth_) {
            case 0:
                return k == kind::container;
            case 1:
                if (files_next_) {
                    files_next_ = false;
                    // A repeated "files" starts afresh, dropping earlier entries and any earlier
                    // bad verdict.
                    entries_.clear();
                    files_ = k == kind::array ? state::good : state::bad;
                    in_files_ = k == kind::array;
                }
                return true;
            case 2:
                if (in_files_) {
                    in_element_ = k == kind::array;
                    field_ = 0;
                    // Parsing goes on after a bad shape, because a later "files" member may still
                    // replace this one.
                    if (!in_element_) files_ = state::bad;
                }
                return true;
            case 3:
                // Depth 3 is also reached inside unrelated members, whose values must not be taken
                // for fields.
                if (!in_element_) return true;
                if (field_ == 0 && k == kind::text) {
                    path_ = *text_;
                } else if (field_ == 1 && k == kind::count) {
                    offset_ = number_;
                } else if (field_ == 2 && k == kind::count) {
                    size_ = number_;
                } else if (field_ < 3) {
                    files_ = state::bad;
                }
                ++field_;
                return true;
            default:
                return true;
        }
    }
    bool open(kind k) {
        // The container is judged at its parent's depth, so take must run before the depth grows.
        if (!take(k)) return false;
        ++depth_;
        return true;
    }
    bool close() {
        if (depth_ == 3 && in_element_) {
            in_element_ = false;
            // Catches entries cut short, such as ["a.png", 0], which take alone would let pass.
            if (field_ < 3) files_ = state::bad;
            if (files_ == state::good) {
                // Returning false stops the parser at once, so the list cannot grow past the
                // limit.
                if (entries_.size() == bundle_max_entries) return false;
                // The emptied path_ is filled again by the next entry's first field; an entry
                // without text there is marked bad and not stored.
                entries_.push_back({std::move(path_), offset_, size_});
            }
        } else if (depth_ == 2 && in_files_) {
            in_files_ = false;
        }
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;  // containers open
    bool files_next_ = false;  // the next value is the top object's "files"
    bool in_files_ = false;  // the array open at depth 2 is "files"
    bool in_element_ = false;  // the array open at depth 3 is one of its elements
    std::size_t field_ = 0;
    state files_ = state::none;
    std::vector<stored_file> entries_;
    std::string path_;
    std::uint64_t offset_ = 0;
    std::uint64_t size_ = 0;
    json::string_t* text_ = nullptr;
    json::number_unsigned_t number_ = 0;
};

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// One object answers both file interfaces, so the game and the engine see the same files.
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
    // Keyed by the path relative to prefix_, in the spelling the bundle gives.
    std::map<std::string, bundle_entry> entries_;
    // From the lower-case path to the exact key in entries_; each value must stay a key there.
    std::map<std::string, std::string> folded_;
    seal_key key_;
};

bool bundled_assets::open_folder(const std::string& folder) {
    const std::string normal = normalise_path(folder);
    if (normal.empty()) return false;
    // Stored paths hang from the parent of the bundle folder. Mounting /game/data gives the root
    // /game, so the entry maps/a.json answers for /game/maps/a.json.
    root_ = fs::path(normal).parent_path().generic_string();
    // A root of "/" already ends in a slash; adding another would give a prefix that no normalised
    // path starts with.
    prefix_ = (!root_.empty() && root_.back() == '/') ? root_ : root_ + "/";

    // Sorted, so that which bundle serves a path two of them hold does not depend on the platform.
    std::vector<std::string> names;
    std::error_code ec;
    if (folder.find('\0') == std::string::npos) {
        fs::directory_iterator it(folder, ec);
        const fs::directory_iterator end;
        // An error while walking ends the loop without throwing, and the names found so far are
        // still used.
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
            // A file name in the installed folder is outside text.
            orv::say_line(std::cerr, "assets: ", orv::printable(bundle), " is not a bundle this game can read");
            continue;
        }
        // The later bundle in name order wins: if a and b both hold a path, the entry from b
        // stays.
        for (auto& [path, entry] : *found) entries_.insert_or_assign(std::move(path), std::move(entry));
    }

    // emplace keeps the first spelling when two differ only in case, and the map's byte order puts
    // Icon.png before icon.png. This runs after all bundles are merged, so the spellings are
    // final.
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
    // The stated length is checked before the read, so an absurd value is refused without
    // allocating for it.
    if (directory_length > bundle_max_directory) return std::nullopt;
    auto directory = read_range(*file, bundle_header_size, directory_length);
    // The length after unsealing is held to its own cap before the work of unsealing is done.
    if (!directory || unsealed_length(*directory) > bundle_max_directory_text) return std::nullopt;
    const auto text = unseal(std::move(*directory), key_);
    if (!text) return std::nullopt;
    auto files = directory_reader::read(*text);
    if (!files) return std::nullopt;

    const std::uint64_t data_start = bundle_header_size + directory_length;
    std::vector<std::pair<std::string, bundle_entry>> found;
    found.reserve(files->size());
    for (auto& stored : *files) {
        if (!is_safe_bundle_path(stored.path)) return std::nullopt;
        // The first test makes sure the subtraction in the second cannot wrap. With a limit of 100
        // and data starting at 30, offset 50 leaves room for 20 bytes, and 21 are refused. Whether
        // the file really holds the range is only tested by read_range.
        if (stored.offset > max_position - data_start || stored.size > max_position - data_start - stored.offset)
            return std::nullopt;
        found.emplace_back(std::move(stored.path), bundle_entry{bundle, data_start + stored.offset, stored.size});
    }
    return found;
} catch (const std::exception&) {
    // Exceptions thrown while reading one bundle reject that bundle alone, so open_folder can go
    // on to the next.
    return std::nullopt;
}

// The result points into entries_ and stays valid while the index is unchanged. An exact match is
// preferred to one that ignores case.
const bundle_entry* bundled_assets::find(const std::string& path) const {
    const std::string normal = normalise_path(path);
    // The root itself and anything outside it cannot name a bundled file.
    if (normal.size() <= prefix_.size() || !starts_with(normal, prefix_)) return nullptr;
    const std::string rest = normal.substr(prefix_.size());
    if (auto it = entries_.find(rest); it != entries_.end()) return &it->second;
    if (auto it = folded_.find(ascii_lower(rest)); it != folded_.end()) return &entries_.at(it->second);
    return nullptr;
}

std::optional<std::string> bundled_assets::read(const std::string& path) {
    const bundle_entry* entry = find(path);
    // Only an unlisted path goes to the disk. Once a bundle lists it, a failed read returns
    // nothing, even if a disk file of that name exists.
    if (!entry) return orv::files::read_from_disk(path);
    // Nothing longer than this unseals within the cap, sealed or plain.
    if (entry->size > bundle_max_file_length + sealed_header_size) return std::nullopt;
    const auto file = orv::files::regular_file::open(entry->bundle);
    if (!file) return std::nullopt;
    auto stored = read_range(*file, entry->offset, entry->size);
    if (!stored || unsealed_length(*stored) > bundle_max_file_length) return std::nullopt;
    return unseal(std::move(*stored), key_);
}

bool bundled_assets::exists(const std::string& path) {
    // Being listed is enough; the bytes are not read, so read may still fail for a path that
    // exists here.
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
    // At the root, inside stays empty and every entry matches.
    if (normal == root_) {
        inside.clear();
    } else if (normal.size() > prefix_.size() && starts_with(normal, prefix_)) {
        // The closing slash keeps a listing of maps from taking in maps2/a.json.
        inside = normal.substr(prefix_.size()) + "/";
    } else {
        return out;
    }
    // In a sorted map the keys sharing a prefix stand together, so the walk starts at the first
    // and stops at the first mismatch. Files in subfolders are included, and names keep the
    // caller's spelling of the folder.
    for (auto it = entries_.lower_bound(inside); it != entries_.end() && starts_with(it->first, inside); ++it)
        out.push_back(folder + "/" + it->first.substr(inside.size()));
    std::sort(out.begin(), out.end());
    // unique removes only neighbouring duplicates, hence the sort before it; a file both on disk
    // and in a bundle is then listed once.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

// Gives one absolute spelling per path so that prefixes can be compared as text:
// /game/./maps/../data/ becomes /game/data. Links are not resolved. An empty result means the path
// could not be used.
std::string normalise_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) return {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec || absolute.empty()) return {};
    std::string text = absolute.lexically_normal().generic_string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Accepts only relative paths with forward slashes and no empty, "." or ".." part. So maps//a,
// maps/ and maps/../a are refused, while a..b passes.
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
    // On failure nothing has been installed yet, so the sources in use before stay in place.
    if (!bundles->open_folder(folder)) return false;
    set_asset_source(bundles);
    // Both setters get the same object; the move comes last because the line before still needs
    // the pointer.
    orv::files::set_source(std::move(bundles));
    return true;
}

// Clears both slots, matching the two that mount_bundles fills.
void unmount_bundles() {
    set_asset_source(nullptr);
    orv::files::set_source(nullptr);
}

}  // namespace quillmere
