#pragma once
// The launcher's update thread: finds the website, fetches the release manifest, compares it with
// the installed-files record and, when something must change, installs the release. Everything
// it finds is reported through a `progress` record that the screen reads every frame; whatever
// happens, it ends in a phase in which the game can be played, unless an update could be neither
// finished nor put back. One launcher works on a program folder at a time, and never while the
// game runs from it: a launcher touches nothing and keeps Play off while another launcher or a
// running game holds the folder.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "launcher/file_ops.hpp"
#include "launcher/http_download.hpp"
#include "platform/folder_lock.hpp"

namespace quillmere::launcher {

enum class update_phase : std::int32_t {
    checking = 0,
    up_to_date = 1,
    updating = 2,
    updated = 3,
    offline = 4,
    failed = 5,
};

struct progress {
    // Guards the texts, the phase and `waiting`, which change together and are read together: a
    // frame never shows a phase beside the status of another.
    std::mutex mutex;
    std::string installed_version;
    std::string target_version;
    std::string status;
    update_phase phase = update_phase::checking;
    // The update thread waits for the folder while another launcher or the game holds it: nothing
    // on the screen moves meanwhile.
    bool waiting = false;
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> cancel{false};       // set by the main thread at shutdown
    std::atomic<bool> stage_ready{false};  // set by the main thread once the stage is shown (or failed)
    // False when an update could be neither finished nor put back: the folder may hold parts of
    // two releases, so the game is not started from it.
    std::atomic<bool> install_whole{true};
    // Ends the screen's rest, so what the thread changes while the screen stands still is drawn at
    // once: called after each change of the status or the phase. The window's own by default; a
    // test puts its own in place before the thread starts.
    std::function<void()> wake_screen;
    // The program folder's lock, taken before anything in the folder is read or changed and held
    // until the record goes at the end of the run. `main` may take it before the update thread
    // starts; after that the update thread alone touches it until its phase is one in which
    // Play is on, when the main thread turns it shared to start the game.
    platform::folder_lock folder;

    progress();
};

// This build's folder of the website's download store.
#ifdef _WIN32
inline constexpr const char* download_store_path = "/downloads/windows";
#else
inline constexpr const char* download_store_path = "/downloads/linux";
#endif

// The statuses while another launcher, or the game, holds the program folder: a launcher at work
// on it, or one that only has it open (its work there done).
inline constexpr const char* another_launcher_text = "Another launcher is updating this folder. Waiting for it to finish.";
inline constexpr const char* another_launcher_open_text = "Another launcher has this folder open. Updates wait until it is closed.";
inline constexpr const char* game_running_text = "The game is running from this folder. Updates wait until it is closed.";

// The largest manifest held in memory: one byte short of 16 MiB.
inline constexpr std::size_t max_manifest_bytes = (std::size_t{16} << 20) - 1;

// Waits and time-outs, shorter in tests.
struct update_timing {
    http_timeouts http;
    std::chrono::milliseconds stage_wait{20000};
    std::chrono::milliseconds stage_poll{50};
    // How often a launcher waiting for another one's folder tries again (and looks whether it
    // is closing).
    std::chrono::milliseconds lock_poll{100};
};

void check_and_update(std::filesystem::path dir, progress& p);
void check_and_update(std::filesystem::path dir, progress& p, const update_timing& timing);
// With the calls that change names in the program folder given (tests make them fail).
void check_and_update(std::filesystem::path dir, progress& p, const update_timing& timing, const file_ops& ops);

// The status changed alone, and with the phase it goes with, under the lock; the screen is woken.
void set_status(progress& p, const std::string& text);
void set_status(progress& p, const std::string& text, update_phase phase);

// Megabytes with one decimal below 100 MiB, none from there on: "1.5 MB", "100 MB".
std::string format_size(std::uint64_t bytes);

}  // namespace quillmere::launcher
