#pragma once
// The few calls of the Steam client's flat interface that the game uses, behind an interface so
// that the game runs the same with the client library, without it, and against a scripted fake.
// The library is never linked: `load_steam_api` opens it at run time when it is there.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace quillmere::platform {

// Size of the message buffer that the start-up call fills when it refuses.
inline constexpr std::size_t steam_error_message_size = 1024;

// One callback as manual dispatch hands it out. `params` points at `size` bytes that stay valid
// until `free_last_callback`.
struct steam_callback {
    std::int32_t user = 0;
    std::int32_t id = 0;
    const std::uint8_t* params = nullptr;
    std::int32_t size = 0;
};

class steam_api {
public:
    virtual ~steam_api() = default;

    // SteamAPI_InitFlat: 0 when started, else a refusal with a text in `message`
    // (`steam_error_message_size` bytes, zeroed by the caller).
    virtual int init_flat(char* message) = 0;
    virtual void manual_dispatch_init() = 0;              // SteamAPI_ManualDispatch_Init
    virtual std::int32_t steam_pipe() = 0;                // SteamAPI_GetHSteamPipe
    virtual std::uint32_t app_id() = 0;                   // ISteamUtils GetAppID
    virtual bool overlay_enabled() = 0;                   // ISteamUtils IsOverlayEnabled
    virtual std::uint64_t steam_id() = 0;                 // ISteamUser GetSteamID
    // ISteamUser GetAuthTicketForWebApi: a ticket handle, 0 when refused. The ticket arrives
    // later as callback `steam_web_api_ticket_callback`.
    virtual std::uint32_t auth_ticket_for_web_api(const char* identity) = 0;
    virtual void cancel_auth_ticket(std::uint32_t handle) = 0;  // ISteamUser CancelAuthTicket
    virtual const char* persona_name() = 0;               // ISteamFriends GetPersonaName; may be null
    virtual const char* current_game_language() = 0;      // ISteamApps GetCurrentGameLanguage; may be null
    virtual void run_frame(std::int32_t pipe) = 0;        // SteamAPI_ManualDispatch_RunFrame
    // SteamAPI_ManualDispatch_GetNextCallback: true while a callback is waiting; every callback
    // taken must be released with `free_last_callback`.
    virtual bool next_callback(std::int32_t pipe, steam_callback& callback) = 0;
    virtual void free_last_callback(std::int32_t pipe) = 0;  // SteamAPI_ManualDispatch_FreeLastCallback
    virtual void shutdown() = 0;                          // SteamAPI_Shutdown
};

// The Steam client library opened with dlopen (beside the program first, then the system's
// search path), or null when it is not there or lacks one of the calls.
std::unique_ptr<steam_api> load_steam_api();

// Stands in for Steam where there is no client library: start-up refuses and every query is
// neutral.
std::unique_ptr<steam_api> absent_steam_api();

// Callback records the game reads.
inline constexpr std::int32_t steam_micro_txn_callback = 152;
inline constexpr std::int32_t steam_web_api_ticket_callback = 168;

struct steam_micro_txn {
    std::uint64_t order_id = 0;
    bool authorised = false;
};

struct steam_web_ticket {
    std::uint32_t handle = 0;
    std::int32_t result = 0;           // 1: OK
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;            // never more than the record holds
    bool length_valid = false;         // the declared length was above 0 and fitted the record
};

// Decoded by offset after checking the record's size; empty for another id or a short record.
std::optional<steam_micro_txn> read_micro_txn(const steam_callback& callback);
std::optional<steam_web_ticket> read_web_ticket(const steam_callback& callback);

}  // namespace quillmere::platform
