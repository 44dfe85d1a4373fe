/*
 * Writes an update journal as JSON text and reads it back in two ways. journal_to_json and
 * parse_journal share one format, in which an optional flag left out means false, and the parser
 * gives a complete journal or none: one value it does not accept refuses the whole text.
 * read_journal_remnant instead walks text that may break off anywhere and keeps the safe paths met
 * so far, each under its place in its list. Those places are also the numbers the copy names are
 * built from, so list order must survive both writing and reading.
 */
#include "launcher/update_journal.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "engine/core/json_depth.hpp"
#include "launcher/manifest.hpp"

namespace quillmere::launcher {

namespace {

using json = nlohmann::json;

// The one table of the `before` values and their names in the file.
constexpr std::array<std::pair<was_there, std::string_view>, 3> was_names = {{
    {was_there::nothing, "nothing"},
    {was_there::file, "file"},
    {was_there::folder, "folder"},
}};

std::optional<was_there> was_from(const std::string& name) {
    for (const auto& [value, text] : was_names)
        if (text == name) return value;
    return std::nullopt;
}

// The last return is reached only by a value outside the table; it keeps the function defined for
// every input.
std::string_view name_of(was_there w) {
    for (const auto& [value, text] : was_names)
        if (value == w) return text;
    return "nothing";
}

// One unsafe path refuses the whole list. An element that is not a string, or a value that is not
// an array, throws a json exception, which parse_journal turns into an empty result.
std::optional<std::vector<std::string>> safe_paths(const json& list) {
    std::vector<std::string> out;
    for (const json& p : list.get_ref<const json::array_t&>()) {
        out.push_back(p.get<std::string>());
        if (!is_safe_path(out.back())) return std::nullopt;
    }
    return out;
}

// Counts the folders above a path by its slashes: "a/b/c.txt" gives 2, and a file directly in the
// program folder gives 0.
std::size_t folder_count(std::string_view path) { return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')); }

// Collects, event by event, the "path" of each entry of the top-level "files" list and each
// string of "removals", until the text breaks off or ends.
class remnant_reader : public nlohmann::json_sax<json> {
public:
    journal_remnant found;

    bool null() override { return value_done(); }
    bool boolean(bool) override { return value_done(); }
    bool number_integer(number_integer_t) override { return value_done(); }
    bool number_unsigned(number_unsigned_t) override { return value_done(); }
    bool number_float(number_float_t, const string_t&) override { return value_done(); }
    bool binary(binary_t&) override { return value_done(); }
    bool string(string_t& text) override {
        // Depth 1 is inside the top-level value, 2 inside a list, 3 inside an entry of it. In
        // {"files":[{"path":"a/b"}]} the string arrives at depth 3 with index_ 0, so it becomes
        // files[0]. An unsafe path is skipped but still counted, so later entries keep their
        // numbers.
        if (depth_ == 3 && in_list("files") && entry_key_ == "path" && is_safe_path(text)) found.files[index_] = text;
        if (depth_ == 2 && in_list("removals") && is_safe_path(text)) found.removals[index_] = text;
        return value_done();
    }
    bool key(string_t& name) override {
        // Keys at other depths are ignored, so an object nested inside an entry cannot change
        // which list or entry key is current.
        if (depth_ == 1) list_ = name;
        if (depth_ == 3) entry_key_ = name;
        return true;
    }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    // Returning false ends the parse without an exception; what was found before the break stays
    // in `found`.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool in_list(std::string_view name) const { return list_ == name && top_is_object_ && list_is_array_; }
    bool open(bool array) {
        ++depth_;
        if (depth_ == 1) top_is_object_ = !array;
        if (depth_ == 2) {
            list_is_array_ = array;
            index_ = 0;
        }
        // Without this, an entry that is an array would inherit "path" from the entry before it,
        // and its strings would be taken for paths.
        if (depth_ == 3) entry_key_.clear();
        return true;
    }
    bool close() {
        --depth_;
        return value_done();
    }
    // A value ended at this depth: in a list, the next element's place.
    bool value_done() {
        // close() lowers the depth first, so an entry's end is counted here at depth 2, just as a
        // plain string in "removals" is.
        if (depth_ == 2) ++index_;
        return true;
    }

    int depth_ = 0;
    bool top_is_object_ = false;
    bool list_is_array_ = false;
    std::string list_;       // the top-level key whose value is being read
    std::string entry_key_;  // the key being read in an entry of that list
    std::size_t index_ = 0;  // the place in that list of the element being read
};

}  // namespace

bool is_repair_mark(const update_journal& j) { return j.repair && j.record_sha256.empty(); }

update_journal repair_mark(std::string kept_in) {
    update_journal j;
    j.repair = true;
    j.kept_in = std::move(kept_in);
    return j;
}

// New and previous copies may share a name because they lie in different folders; previous,
// removed and set-aside copies share "old", so their letters must differ. File 3 can have "f3" in
// each folder and "s3" in "old".
std::string new_copy_name(std::size_t file) { return "f" + std::to_string(file); }
std::string previous_copy_name(std::size_t file) { return "f" + std::to_string(file); }
std::string removed_copy_name(std::size_t removal) { return "r" + std::to_string(removal); }
std::string set_aside_name(std::size_t file) { return "s" + std::to_string(file); }

std::string journal_to_json(const update_journal& j) {
    // The mark is written with exactly these two keys, the form parse_journal accepts without a
    // digest. The replace handler puts a substitute character for invalid UTF-8, where the default
    // would throw.
    if (is_repair_mark(j)) return json{{"repair", true}, {"kept_in", j.kept_in}}.dump(-1, ' ', false, json::error_handler_t::replace);
    json files = json::array();
    for (const auto& f : j.files) {
        json entry = {{"path", f.path}, {"before", name_of(f.before)}, {"waits_in_staging", f.waits_in_staging}};
        if (f.keep) entry["keep"] = true;
        if (f.folders_made_from) entry["folders_made_from"] = *f.folders_made_from;
        files.push_back(std::move(entry));
    }
    json doc = {{"record_sha256", j.record_sha256}, {"files", std::move(files)}, {"removals", j.removals},
                {"new_folders", j.new_folders},   {"kept_folders", j.kept_folders}};
    if (j.working_area) doc["working_area"] = true;
    if (j.repair) {
        doc["repair"] = true;
        doc["kept_in"] = j.kept_in;
    }
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

journal_remnant read_journal_remnant(std::istream& text) {
    remnant_reader reader;
    try {
        // Not strict: what follows the first value (a file grown past its end) is not read.
        json::sax_parse(text, &reader, json::input_format_t::json, false);
    } catch (const json::exception&) {
    } catch (const std::length_error&) {
    }
    // A member is not moved implicitly on return, so the move avoids copying both maps.
    return std::move(reader.found);
}

std::optional<update_journal> parse_journal(std::string_view text) {
    try {
        const json doc = orv::parse_json(text);
        if (!doc.is_object()) return std::nullopt;
        update_journal j;
        if (const auto repair = doc.find("repair"); repair != doc.end()) {
            // The writer leaves this key out when it is false, so an explicit false is refused
            // below, as is a kept_in that holds a slash.
            j.repair = repair->get<bool>();
            j.kept_in = doc.at("kept_in").get<std::string>();
            // One name in the program folder.
            if (!j.repair || !is_safe_path(j.kept_in) || j.kept_in.find('/') != std::string::npos) return std::nullopt;
            if (!doc.contains("record_sha256")) return doc.size() == 2 ? std::optional(j) : std::nullopt;
        }
        const auto area = doc.find("working_area");
        // An absent key means false here, although the struct's own default is true: that is how
        // an older launcher's journal is told apart.
        j.working_area = area != doc.end() && area->get<bool>();
        j.record_sha256 = doc.at("record_sha256").get<std::string>();
        if (!is_digest(j.record_sha256)) return std::nullopt;
        for (const json& f : doc.at("files").get_ref<const json::array_t&>()) {
            journal_file entry;
            entry.path = f.at("path").get<std::string>();
            const auto before = was_from(f.at("before").get<std::string>());
            if (!before || !is_safe_path(entry.path)) return std::nullopt;
            entry.before = *before;
            entry.waits_in_staging = f.at("waits_in_staging").get<bool>();
            const auto keep = f.find("keep");
            entry.keep = keep != f.end() && keep->get<bool>();
            if (const auto made = f.find("folders_made_from"); made != f.end()) {
                // Checked before the conversion, which would turn -1 into a huge count and cut 1.5
                // down to 1.
                if (!made->is_number_unsigned()) return std::nullopt;
                entry.folders_made_from = made->get<std::size_t>();
                // The index must name a folder in the path: "a/b/c.txt" allows 0 or 1, and a path
                // without folders allows none.
                if (*entry.folders_made_from >= folder_count(entry.path)) return std::nullopt;
            }
            j.files.push_back(std::move(entry));
        }
        auto removals = safe_paths(doc.at("removals"));
        auto new_folders = safe_paths(doc.at("new_folders"));
        auto kept_folders = safe_paths(doc.at("kept_folders"));
        if (!removals || !new_folders || !kept_folders) return std::nullopt;
        j.removals = std::move(*removals);
        j.new_folders = std::move(*new_folders);
        j.kept_folders = std::move(*kept_folders);
        return j;
    } catch (const json::exception&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        // std::length_error does not derive from json::exception, so it needs a handler of its own
        // to end as a refused journal too.
        return std::nullopt;
    }
}

}  // namespace quillmere::launcher
