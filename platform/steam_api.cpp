/*
 * Reaches Steam through a library opened at run time, with one class forwarding each call to a
 * resolved function pointer and another giving fixed neutral answers. `load_steam_api` hands out
 * the forwarding object only after `bind` has found every symbol, so its methods call their
 * pointers without checking them. Callbacks leave `next_callback` as a pointer and a size, and the
 * two `read_` functions pick fields out of those bytes by offset. A decoded ticket still points
 * into the callback's record, so its bytes must be used or copied before `free_last_callback`.
 */
#include "platform/steam_api.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace quillmere::platform {

namespace {

// Callback records are packed to 4 bytes on Linux and macOS, to 8 on Windows.
#if defined(_WIN32)
constexpr std::size_t micro_txn_order_offset = 8;
constexpr std::size_t micro_txn_flag_offset = 16;
#else
// The 64-bit order id follows a 4-byte field directly under 4-byte packing, while 8-byte packing
// pads it to offset 8. The flag comes right after the id: 4 + 8 = 12 here, 8 + 8 = 16 on Windows.
constexpr std::size_t micro_txn_order_offset = 4;
constexpr std::size_t micro_txn_flag_offset = 12;
#endif
constexpr std::size_t ticket_handle_offset = 0;
constexpr std::size_t ticket_result_offset = 4;
constexpr std::size_t ticket_length_offset = 8;
constexpr std::size_t ticket_bytes_offset = 12;
constexpr std::size_t ticket_capacity = 2560;

// Does no bounds check, so callers compare the record's size with the offsets first. The copy is
// needed because a field may sit at an address unsuited to its type, such as a 64-bit value at
// offset 4, where reading through a cast pointer would be undefined.
template <typename T>
T read_at(const std::uint8_t* p, std::size_t offset) {
    T value;
    std::memcpy(&value, p + offset, sizeof value);
    return value;
}

class absent final : public steam_api {
public:
    int init_flat(char* message) override {
        static constexpr char text[] = "the Steam client library is not installed";
        // `sizeof text` counts the terminating zero, so 42 bytes are written and `message` must
        // have room for them.
        std::memcpy(message, text, sizeof text);
        return 1;
    }
    void manual_dispatch_init() override {}
    std::int32_t steam_pipe() override { return 0; }
    std::uint32_t app_id() override { return 0; }
    bool overlay_enabled() override { return false; }
    std::uint64_t steam_id() override { return 0; }
    std::uint32_t auth_ticket_for_web_api(const char*) override { return 0; }
    void cancel_auth_ticket(std::uint32_t) override {}
    const char* persona_name() override { return nullptr; }
    const char* current_game_language() override { return nullptr; }
    void run_frame(std::int32_t) override {}
    // False at once, so a loop that drains callbacks ends without ever owing a
    // `free_last_callback`.
    bool next_callback(std::int32_t, steam_callback&) override { return false; }
    void free_last_callback(std::int32_t) override {}
    void shutdown() override {}
};

// The record that SteamAPI_ManualDispatch_GetNextCallback fills, with room to spare.
struct raw_callback {
    std::int32_t user;
    std::int32_t id;
    std::uint8_t* params;
    std::int32_t size;
    std::int32_t spare[3];
};

// Owns the library handle, and every function pointer below is valid only while that handle is
// open. Copying is deleted because two owners would close the same handle twice.
class loaded final : public steam_api {
public:
    explicit loaded(void* library) : library_(library) {}
    // Only gives up the handle and does not call `shutdown`, which has to happen earlier, while
    // the object still exists.
    ~loaded() override { ::dlclose(library_); }
    loaded(const loaded&) = delete;
    loaded& operator=(const loaded&) = delete;

    // The chain stops at the first missing symbol and leaves the later pointers null, so an object
    // whose `bind` failed must be dropped, not used. The interface getters carry a version in
    // their names: a library that exports only another version fails here.
    bool bind() {
        return find(init_flat_, "SteamAPI_InitFlat") && find(manual_init_, "SteamAPI_ManualDispatch_Init") &&
               find(get_pipe_, "SteamAPI_GetHSteamPipe") && find(utils_, "SteamAPI_SteamUtils_v011") &&
               find(get_app_id_, "SteamAPI_ISteamUtils_GetAppID") &&
               find(overlay_, "SteamAPI_ISteamUtils_IsOverlayEnabled") && find(user_, "SteamAPI_SteamUser_v023") &&
               find(get_steam_id_, "SteamAPI_ISteamUser_GetSteamID") &&
               find(get_ticket_, "SteamAPI_ISteamUser_GetAuthTicketForWebApi") &&
               find(cancel_ticket_, "SteamAPI_ISteamUser_CancelAuthTicket") &&
               find(friends_, "SteamAPI_SteamFriends_v018") &&
               find(persona_, "SteamAPI_ISteamFriends_GetPersonaName") && find(apps_, "SteamAPI_SteamApps_v009") &&
               find(language_, "SteamAPI_ISteamApps_GetCurrentGameLanguage") &&
               find(run_frame_, "SteamAPI_ManualDispatch_RunFrame") &&
               find(next_callback_, "SteamAPI_ManualDispatch_GetNextCallback") &&
               find(free_callback_, "SteamAPI_ManualDispatch_FreeLastCallback") &&
               find(shutdown_, "SteamAPI_Shutdown");
    }

    int init_flat(char* message) override { return init_flat_(message); }
    void manual_dispatch_init() override { manual_init_(); }
    std::int32_t steam_pipe() override { return get_pipe_(); }
    std::uint32_t app_id() override {
        // The interface pointer is asked for on every call instead of being kept, and a null one
        // turns into the neutral answer. The other queries below follow the same pattern.
        void* utils = utils_();
        return utils ? get_app_id_(utils) : 0;
    }
    bool overlay_enabled() override {
        void* utils = utils_();
        return utils && overlay_(utils);
    }
    std::uint64_t steam_id() override {
        void* user = user_();
        return user ? get_steam_id_(user) : 0;
    }
    std::uint32_t auth_ticket_for_web_api(const char* identity) override {
        void* user = user_();
        return user ? get_ticket_(user, identity) : 0;
    }
    void cancel_auth_ticket(std::uint32_t handle) override {
        if (void* user = user_())
            cancel_ticket_(user, handle);
    }
    const char* persona_name() override {
        void* friends = friends_();
        return friends ? persona_(friends) : nullptr;
    }
    const char* current_game_language() override {
        void* apps = apps_();
        return apps ? language_(apps) : nullptr;
    }
    void run_frame(std::int32_t pipe) override { run_frame_(pipe); }
    bool next_callback(std::int32_t pipe, steam_callback& callback) override {
        raw_callback raw{};
        // When nothing is waiting, `callback` keeps whatever it held before.
        if (!next_callback_(pipe, &raw))
            return false;
        callback.user = raw.user;
        callback.id = raw.id;
        callback.params = raw.params;
        // A null `params` forces the size to 0, so pointer and size never disagree about there
        // being bytes to read.
        callback.size = raw.params ? raw.size : 0;
        return true;
    }
    void free_last_callback(std::int32_t pipe) override { free_callback_(pipe); }
    void shutdown() override { shutdown_(); }

private:
    // `F` is deduced from the member passed in, so the member's declared type alone decides how
    // the symbol is called. Nothing compares it with the library's real signature, so a wrong
    // declaration still binds.
    template <typename F>
    bool find(F& slot, const char* name) {
        void* symbol = ::dlsym(library_, name);
        slot = reinterpret_cast<F>(symbol);
        return symbol != nullptr;
    }

    void* library_;
    int (*init_flat_)(char*) = nullptr;
    void (*manual_init_)() = nullptr;
    std::int32_t (*get_pipe_)() = nullptr;
    void* (*utils_)() = nullptr;
    std::uint32_t (*get_app_id_)(void*) = nullptr;
    bool (*overlay_)(void*) = nullptr;
    void* (*user_)() = nullptr;
    std::uint64_t (*get_steam_id_)(void*) = nullptr;
    std::uint32_t (*get_ticket_)(void*, const char*) = nullptr;
    void (*cancel_ticket_)(void*, std::uint32_t) = nullptr;
    void* (*friends_)() = nullptr;
    const char* (*persona_)(void*) = nullptr;
    void* (*apps_)() = nullptr;
    const char* (*language_)(void*) = nullptr;
    void (*run_frame_)(std::int32_t) = nullptr;
    bool (*next_callback_)(std::int32_t, raw_callback*) = nullptr;
    void (*free_callback_)(std::int32_t) = nullptr;
    void (*shutdown_)() = nullptr;
};

std::string program_folder() {
    char buffer[4096];
    // `readlink` adds no terminating zero, so the string below is built from the returned count.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // Without a readable /proc entry the folder is empty, and the caller goes straight to the
    // system's search path.
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

}  // namespace

std::unique_ptr<steam_api> load_steam_api() {
    static constexpr const char* library_name = "libsteam_api.so";
    void* library = nullptr;
    // The copy shipped beside the program, then the system's search path (never the current folder).
    if (const std::string folder = program_folder(); !folder.empty())
        library = ::dlopen((folder + "/" + library_name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        library = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    // The handle belongs to `api` from here on, so the early return after a failed `bind` also
    // closes the library. A copy beside the program that lacks a symbol ends the attempt; the
    // search path is not tried after it.
    auto api = std::make_unique<loaded>(library);
    if (!api->bind())
        return nullptr;
    return api;
}

std::unique_ptr<steam_api> absent_steam_api() { return std::make_unique<absent>(); }

std::optional<steam_micro_txn> read_micro_txn(const steam_callback& callback) {
    // A negative size is ruled out before the cast, which would turn -1 into a huge number and
    // pass the length test. The record must reach the flag byte: at least 13 bytes here, 17 on
    // Windows.
    if (callback.id != steam_micro_txn_callback || !callback.params || callback.size < 0 ||
        static_cast<std::size_t>(callback.size) < micro_txn_flag_offset + 1)
        return std::nullopt;
    steam_micro_txn out;
    out.order_id = read_at<std::uint64_t>(callback.params, micro_txn_order_offset);
    out.authorised = callback.params[micro_txn_flag_offset] != 0;
    return out;
}

std::optional<steam_web_ticket> read_web_ticket(const steam_callback& callback) {
    // Only the 12 bytes before the ticket data are required, so a shorter record than the full
    // capacity is still decoded.
    if (callback.id != steam_web_api_ticket_callback || !callback.params || callback.size < 0 ||
        static_cast<std::size_t>(callback.size) < ticket_bytes_offset)
        return std::nullopt;
    steam_web_ticket out;
    out.handle = read_at<std::uint32_t>(callback.params, ticket_handle_offset);
    out.result = read_at<std::int32_t>(callback.params, ticket_result_offset);
    const auto declared = read_at<std::int32_t>(callback.params, ticket_length_offset);
    // Cannot wrap below zero, since the size was checked to be at least 12. A record of 112 bytes
    // leaves room for 100: a declared length of 100 is accepted, while 101 leaves `bytes` null and
    // `length_valid` false. Handle and result are returned either way.
    const std::size_t room = static_cast<std::size_t>(callback.size) - ticket_bytes_offset;
    if (declared > 0 && static_cast<std::size_t>(declared) <= room &&
        static_cast<std::size_t>(declared) <= ticket_capacity) {
        out.bytes = callback.params + ticket_bytes_offset;
        out.length = static_cast<std::size_t>(declared);
        out.length_valid = true;
    }
    return out;
}

}  // namespace quillmere::platform
