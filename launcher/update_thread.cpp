#include "engine/core/json_depth.hpp"
#include "launcher/update_thread.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"
#include "engine/core/window.hpp"
#include "launcher/apply_update.hpp"
#include "launcher/folders.hpp"
#include "launcher/manifest.hpp"
#include "launcher/update_plan.hpp"
#include "launcher/write_all.hpp"
#include "platform/http.hpp"

namespace quillmere::launcher {

namespace {

// The website address from the defaults file beside the program, every trailing '/' removed;
// empty when the file is missing or broken or names none.
std::string site_url(const std::filesystem::path& dir) {
    std::string url;
    try {
        const auto text = orv::files::read_from_disk((dir / "settings.default.json").string());
        const auto doc = orv::parse_json(text.value_or(std::string()));
        if (!doc.is_object()) return {};
        if (const auto it = doc.find("site_url"); it != doc.end()) url = it->get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The host alone for the player to read: never the credentials or path of the address.
std::string host_of(const std::string& url) {
    const auto address = platform::parse_http_address(url);
    return address ? address->host : std::string("the website");
}

// What the player reads when no release list came, or one that cannot be installed: what
// happened, in their words. A failure with no better name keeps the plain "Could not reach" text.
std::string offline_text(const std::string& host, const get_error& error, bool list_unreadable, const std::string& why = {}) {
    std::string what;
    if (list_unreadable && !why.empty()) {
        what = "The website " + host + " sent a release list that cannot be installed: " + why + ".";
    } else if (list_unreadable) {
        what = "The website " + host + " sent a release list that could not be read.";
    } else {
        switch (error.kind) {
            case get_failure::no_such_host: what = "Could not reach " + host + ": no such address was found."; break;
            case get_failure::refused: what = "Could not reach " + host + ": the connection was refused."; break;
            case get_failure::timed_out: what = "Could not reach " + host + ": it did not answer in time."; break;
            case get_failure::bad_certificate: what = "Could not reach " + host + " safely: its certificate could not be verified."; break;
            case get_failure::no_secure_connection: what = "Could not reach " + host + " safely: no secure connection could be made."; break;
            case get_failure::not_allowed: what = "Could not reach " + host + ": the website must be reached over https."; break;
            case get_failure::too_many_redirects: what = "The website " + host + " sent the launcher from one address to the next without end."; break;
            case get_failure::status:
                what = error.status == 404 || error.status == 410
                           ? "The website " + host + " has no release list for this game (not found)."
                           : "The website " + host + " answered with an error (" + std::to_string(error.status) + ").";
                break;
            case get_failure::none:
            case get_failure::bad_address:
            case get_failure::stopped:
            case get_failure::broken: what = "Could not reach " + host + "."; break;
        }
    }
    return what + " You can still play this version.";
}

// Who keeps this launcher out of its folder, as the player reads it and as the log says it.
struct holder {
    const char* status;
    const char* log;
};

// Games hold the folder shared, launchers alone; a launcher marks it once its work there is over.
holder holding(const std::filesystem::path& dir) {
    if (platform::only_shared_holders(dir))
        return {game_running_text, "launcher: the game is running from this folder; waiting for it to close"};
    if (platform::only_held_open(dir))
        return {another_launcher_open_text, "launcher: another launcher has this folder open; waiting for it to close"};
    return {another_launcher_text, "launcher: another launcher is updating this folder; waiting for it to finish"};
}

// Takes the program folder for this run, waiting while another launcher or a running game holds
// it; false when this launcher closes first. The screen is woken at each change of what it says,
// so it rests meanwhile.
bool hold_folder(const std::filesystem::path& dir, progress& p, const update_timing& timing) {
    const char* told = nullptr;
    const auto tell = [&](const char* text) {
        told = text;
        {
            std::lock_guard lock(p.mutex);
            p.waiting = text != nullptr;
            p.status = text ? text : "";
        }
        p.wake_screen();
    };
    for (;;) {
        switch (p.folder.try_take(dir)) {
            case platform::lock_outcome::taken:
                if (told) tell(nullptr);
                return true;
            case platform::lock_outcome::failed:
                // Nobody can lock it, so nobody is kept out; what fails next says why.
                orv::log_warning("launcher: could not lock the program folder");
                if (told) tell(nullptr);
                return true;
            case platform::lock_outcome::busy:
                break;
        }
        if (const holder who = holding(dir); who.status != told) {
            tell(who.status);
            orv::log_warning(who.log);
            std::cout.flush();  // seen at once by whoever watches the log while this one waits
        }
        if (p.cancel.load()) return false;
        std::this_thread::sleep_for(timing.lock_poll);
    }
}

// What the player reads when the release is installed whole but something of theirs waits to be
// kept beside it (the result's `waiting`).
std::string installed_but_text(const std::string& version, const update_result& result) {
    const std::string release = version.empty() ? "The release" : "Version " + version;
    return release + " is installed, but " + result.waiting + ". Nothing more is updated until that changes.";
}

// What the player reads when the game's files may be of two releases: an update was cut short and
// what it left cannot be read. `then` says what it takes for the launcher to repair them.
std::string unaccounted_text(const update_result& result, const std::string& then) {
    if (result.kept_in.empty())
        return "The update stopped: " + result.error + ". Play stays off: the game's files may be of two releases, and nothing was moved.";
    return "An update was cut short and what it left cannot be read, so the game's files may be of two releases; what it left is kept in " +
           result.kept_in + ". Play stays off until the launcher " + then + ".";
}

// Where what updates cut short left is kept, said after a start's status while any such folder
// exists. `own`, when the status speaks of what this start found cut short: the folder it names
// for that (empty when nothing could be kept), so the others are earlier ones.
std::string kept_text(const std::vector<std::string>& kept, const std::optional<std::string>& own) {
    std::vector<std::string> others;
    for (const auto& name : kept)
        if (!own || name != *own) others.push_back(name);
    if (others.empty()) return {};
    std::string where = others.front();
    for (std::size_t i = 1; i < others.size(); ++i) where += (i + 1 == others.size() ? " and " : ", ") + others[i];
    const char* what = others.size() == 1 ? (own ? "an earlier update that was cut short" : "the update that was cut short")
                                          : (own ? "earlier updates that were cut short" : "updates that were cut short");
    return std::string(" What ") + what + " left is kept in " + where + ".";
}

// What the player reads when an update stopped, and what the next start does about it.
std::string stopped_text(const update_result& result) {
    const std::string stopped = "The update stopped: " + result.error + ".";
    if (result.repair) return stopped + " Play stays off: the game's files may be of two releases until an update completes.";
    if (!result.whole) return stopped + " Play stays off until a start can put the old files back.";
    if (result.lasting) return stopped + " It will not carry on until that changes.";
    return stopped + " It carries on from there next time.";
}

// Why the download of an object failed, where the launcher knows better than "could not
// download": the website stopped answering in the middle of it (or before it began), or the
// staging folder refused its bytes (a full disk comes back at every start, as in the install).
struct download_trouble {
    std::string digest;
    bool silent = false;
    int write_error = 0;
    // What stood in the way when the object's file could not be made: the staged file, or the
    // folder that would hold it.
    std::string refusing;
};

update_result said_as_it_was(const update_plan& plan, const download_trouble& trouble) {
    std::string path;
    for (const auto& e : plan.to_fetch)
        if (e.sha256 == trouble.digest) {
            path = e.path;
            break;
        }
    if (trouble.silent) return {false, "the website stopped answering while " + path + " was downloading"};
    const std::string why = trouble.refusing.empty() ? failure_reason(trouble.write_error)
                            : trouble.refusing == staging_name ? refused_by(trouble.refusing, "does not allow new files", trouble.write_error)
                                                               : refused_by(trouble.refusing, "may not be replaced", trouble.write_error);
    return {false, "could not download " + path + ": " + why, true, lasting_failure(trouble.write_error)};
}

}  // namespace

progress::progress() : wake_screen(&orv::window_glfw::wake) {}

void set_status(progress& p, const std::string& text) {
    {
        std::lock_guard lock(p.mutex);
        p.status = text;
    }
    p.wake_screen();
}

void set_status(progress& p, const std::string& text, update_phase phase) {
    {
        std::lock_guard lock(p.mutex);
        p.status = text;
        p.phase = phase;
    }
    p.wake_screen();
}

std::string format_size(std::uint64_t bytes) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(bytes < 104857600 ? 1 : 0) << static_cast<double>(bytes) / 1048576.0 << " MB";
    return out.str();
}

void check_and_update(std::filesystem::path dir, progress& p) { check_and_update(std::move(dir), p, update_timing{}); }

void check_and_update(std::filesystem::path dir, progress& p, const update_timing& timing) {
    check_and_update(std::move(dir), p, timing, file_ops::system());
}

void check_and_update(std::filesystem::path dir, progress& p, const update_timing& timing, const file_ops& ops) {
    // One launcher per folder: while another holds it, its update may be half done, and this one
    // must neither settle nor read what it sees.
    if (!hold_folder(dir, p, timing)) return;
    // Before anything is shown or played: an update a kill interrupted is finished or undone,
    // so the folder holds one whole release whether or not the website answers.
    const update_result settled = recover_interrupted_update(dir, ops);
    const std::vector<std::string> kept = kept_update_folders(dir);
    // Every end of this start says where they are.
    const auto end_with = [&](const std::string& status, update_phase phase, const std::optional<std::string>& own = std::nullopt) {
        // Its work on the folder is over: a launcher that waits for it says so. Before the phase,
        // after which the main thread may turn the lock shared to start the game.
        p.folder.mark_open_only();
        set_status(p, status + kept_text(kept, own), phase);
    };
    {
        std::lock_guard lock(p.mutex);
        p.installed_version = read_installed(dir).version;
    }
    // The game does not run over what the folder holds until an update by content makes it one
    // whole release; nothing else is done until then.
    const bool repair = settled.repair;
    if (repair) p.install_whole = false;
    if (repair && settled.kept_in.empty()) {
        end_with(unaccounted_text(settled, {}), update_phase::failed, settled.kept_in);
        return;
    }
    if (!settled.ok && !repair) {
        if (!settled.whole) p.install_whole = false;
        std::string version;
        {
            std::lock_guard lock(p.mutex);
            version = p.installed_version;
        }
        end_with(settled.waiting.empty() ? stopped_text(settled) : installed_but_text(version, settled), update_phase::failed);
        return;
    }
    const std::string url = site_url(dir);
    if (url.empty()) {
        if (repair) end_with(unaccounted_text(settled, "knows where the website is, to repair them"), update_phase::failed, settled.kept_in);
        else end_with("This copy of the game does not know where the website is.", update_phase::offline);
        return;
    }
    const std::string host = host_of(url);
    if (const auto address = platform::parse_http_address(url); address && !address->secure && !platform::is_loopback_host(address->host))
        orv::log_warning("launcher: the website must be reached over https, not plain http:", host);

    const std::string base = url + download_store_path;
    std::string body;
    const chunk_sink manifest_sink = [&](const char* data, std::size_t n) {
        body.append(data, n);
        return body.size() <= max_manifest_bytes;
    };
    get_error error;
    const auto offline = [&](const std::string& text) {
        if (repair) end_with(unaccounted_text(settled, "can reach " + host + " to repair them"), update_phase::failed, settled.kept_in);
        else end_with(text, update_phase::offline);
    };
    if (!http_get(base + "/manifest.json", manifest_sink, &p.cancel, timing.http, &error)) {
        offline(offline_text(host, error, body.size() > max_manifest_bytes));
        return;
    }
    std::string refused;
    const auto release = parse_manifest(body, &refused);
    body = std::string();
    if (!release) {
        offline(offline_text(host, error, true, refused));
        return;
    }
    {
        std::lock_guard lock(p.mutex);
        p.target_version = release->version;
    }
    // Over a folder whose state is unknown every file is read; even when all are in place, the
    // update runs, to record the release and end the repair.
    const update_plan plan = repair ? make_plan_by_content(read_installed(dir), *release, dir) : make_plan(read_installed(dir), *release, dir);
    if (!repair && plan.to_fetch.empty() && plan.to_remove.empty()) {
        // Objects staged for an update that is no longer wanted.
        remove_staging(dir);
        end_with("Up to date.", update_phase::up_to_date);
        return;
    }

    p.total.exchange(plan.total_bytes);
    set_status(p, "Getting ready...", update_phase::updating);
    const auto deadline = std::chrono::steady_clock::now() + timing.stage_wait;
    while (!p.stage_ready.load() && !p.cancel.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(timing.stage_poll);

    // Why the download that ended the update failed, when the launcher can say it better.
    std::optional<download_trouble> trouble;
    const download_function download = [&](const std::string& digest, const std::filesystem::path& file,
                                           const progress_function& received) {
        // Only a plain digest becomes part of an address.
        if (!is_digest(digest)) return false;
        // Never written through a link planted in the staging folder.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        int write_error = fd >= 0 ? 0 : errno;
        // Refused by the file left there, or else by the folder it goes in.
        std::string refusing;
        if (fd < 0) {
            struct stat there {};
            refusing = ::lstat(file.c_str(), &there) == 0 ? std::string(staging_name) + "/" + digest : std::string(staging_name);
        }
        std::uint64_t written = 0;
        const chunk_sink file_sink = [&](const char* data, std::size_t n) {
            if (write_error == 0 && (errno = 0, !write_all(fd, data, n))) write_error = errno ? errno : EIO;
            written += n;
            return write_error == 0 && received(written);
        };
        get_error why;
        const bool fetched = http_get(base + "/objects/" + digest.substr(0, 2) + "/" + digest, file_sink, &p.cancel, timing.http, &why);
        // A full disk may only show when the file is closed.
        if (fd >= 0 && ::close(fd) != 0 && write_error == 0) write_error = errno;
        if (write_error != 0) trouble = download_trouble{digest, false, write_error, refusing};
        else if (!fetched && why.kind == get_failure::timed_out) trouble = download_trouble{digest, true, 0, {}};
        return fetched && write_error == 0;
    };
    const report_function report = [&](const std::string&, std::uint64_t done, std::uint64_t total) {
        p.done.exchange(done);
        p.total.exchange(total);
        set_status(p, format_size(done) + " of " + format_size(total));
    };
    const update_result result = apply_update(plan, *release, dir, download, report, ops);

    // Before the phase that enables Play, and whether or not the launcher is closing.
    if (!result.whole) p.install_whole = false;
    if (p.cancel.load()) return;
    if (result.ok) {
        {
            std::lock_guard lock(p.mutex);
            p.installed_version = release->version;
        }
        p.install_whole = true;
        end_with(result.waiting.empty() ? "Updated. Ready to play." : installed_but_text(release->version, result), update_phase::updated);
    } else {
        end_with(stopped_text(trouble ? said_as_it_was(plan, *trouble) : result), update_phase::failed);
    }
}

}  // namespace quillmere::launcher
