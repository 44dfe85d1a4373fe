/*
 * Takes the place of the Steam client behind the steam_api interface: the test fills the public
 * fields, the overrides answer from them, and the recording fields show afterwards what was asked.
 * Callbacks follow a cycle of take and free. next_callback moves the front record into current_
 * and lends out a pointer to its bytes, and free_last_callback overwrites them, with taken and
 * freed counting both sides. The static builders make records whose fields sit at fixed byte
 * offsets, ready to be pushed onto the queue.
 */
#pragma once
// A scripted Steam client for tests: results are set beforehand, callbacks are queued as raw
// bytes, and every call is recorded by name in order.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/steam_api.hpp"

namespace qm_test {

class fake_steam_api : public quillmere::platform::steam_api {
public:
    struct queued_callback {
        std::int32_t id = 0;
        std::vector<std::uint8_t> bytes;
    };

    // Script.
    int init_result = 0;
    std::string init_message;
    std::int32_t pipe = 7;
    std::uint32_t application = 480;
    std::uint64_t user = 76561197960287930ull;
    bool overlay = true;
    std::optional<std::string> persona = std::string("Wren");
    std::optional<std::string> language = std::string("german");
    std::deque<std::uint32_t> ticket_handles;  // handed out by auth_ticket_for_web_api; 0 when empty
    std::deque<queued_callback> callbacks;

    // Record.
    std::vector<std::string> calls;
    std::vector<std::uint32_t> cancelled;
    std::vector<std::string> identities;
    // Counts the records handed out; a poll that finds the queue empty does not add to it. It
    // equals `freed` whenever no record is on loan.
    int taken = 0;
    int freed = 0;

    int init_flat(char* message) override {
        calls.push_back("InitFlat");
        // Copied whatever init_result is, and without a terminator; text longer than
        // steam_error_message_size is cut there.
        std::memcpy(message, init_message.data(),
                    std::min(init_message.size(), quillmere::platform::steam_error_message_size));
        return init_result;
    }
    void manual_dispatch_init() override { calls.push_back("ManualDispatch_Init"); }
    std::int32_t steam_pipe() override {
        calls.push_back("GetHSteamPipe");
        return pipe;
    }
    std::uint32_t app_id() override {
        calls.push_back("GetAppID");
        return application;
    }
    bool overlay_enabled() override {
        calls.push_back("IsOverlayEnabled");
        return overlay;
    }
    std::uint64_t steam_id() override {
        calls.push_back("GetSteamID");
        return user;
    }
    std::uint32_t auth_ticket_for_web_api(const char* identity) override {
        calls.push_back("GetAuthTicketForWebApi");
        // A null identity is recorded as an empty string, because building a std::string from null
        // is undefined.
        identities.emplace_back(identity ? identity : "");
        if (ticket_handles.empty())
            return 0;
        const std::uint32_t h = ticket_handles.front();
        ticket_handles.pop_front();
        return h;
    }
    void cancel_auth_ticket(std::uint32_t handle) override {
        calls.push_back("CancelAuthTicket");
        cancelled.push_back(handle);
    }
    const char* persona_name() override {
        calls.push_back("GetPersonaName");
        // The pointer leads into the test's own string, so it holds only until `persona` is
        // changed. An empty optional scripts a null answer.
        return persona ? persona->c_str() : nullptr;
    }
    const char* current_game_language() override {
        calls.push_back("GetCurrentGameLanguage");
        return language ? language->c_str() : nullptr;
    }
    // The pipe becomes part of the record: with the default pipe the entry reads "RunFrame 7".
    void run_frame(std::int32_t p) override { calls.push_back("RunFrame " + std::to_string(p)); }
    bool next_callback(std::int32_t, quillmere::platform::steam_callback& callback) override {
        // A record still on loan does not stop the call; it leaves an extra entry in `calls`,
        // which a test comparing the sequence will see. The check comes before the one for an
        // empty queue, so a last poll that finds nothing is checked too.
        if (taken != freed)
            calls.push_back("GetNextCallback without FreeLastCallback");
        if (callbacks.empty())
            return false;
        // Moved out before the pop, so that the bytes behind callback.params outlive the queue
        // entry. They stay until the next record replaces them.
        current_ = std::move(callbacks.front());
        callbacks.pop_front();
        ++taken;
        callback.user = 1;
        callback.id = current_.id;
        callback.params = current_.bytes.empty() ? nullptr : current_.bytes.data();
        callback.size = static_cast<std::int32_t>(current_.bytes.size());
        return true;
    }
    void free_last_callback(std::int32_t) override {
        ++freed;
        // The size is unchanged, so the vector keeps its storage, and a params pointer held too
        // long reads 0xEE bytes instead of the old values.
        current_.bytes.assign(current_.bytes.size(), 0xEE);  // stale data must not be read afterwards
    }
    void shutdown() override { calls.push_back("Shutdown"); }

    // Callback records in the Linux layout (4-byte packing).
    static queued_callback micro_txn(std::uint32_t app, std::uint64_t order, bool authorised) {
        // The order number takes bytes 4 to 11, directly after the application id, where 8-byte
        // alignment would have put it at 8. The flag is byte 12, and the last three bytes stay
        // zero as padding.
        queued_callback c{152, std::vector<std::uint8_t>(16, 0)};
        put(c.bytes, 0, app);
        put(c.bytes, 4, order);
        c.bytes[12] = authorised ? 1 : 0;
        return c;
    }
    // `declared` is the length field; `bytes` what follows it; `room` pads the record to 12 + room
    // bytes (the real record has room for 2560).
    static queued_callback web_ticket(std::uint32_t handle, std::int32_t result, const std::vector<std::uint8_t>& bytes,
                                      std::optional<std::int32_t> declared = std::nullopt,
                                      std::optional<std::size_t> room = std::nullopt) {
        const std::size_t space = room.value_or(2560);
        queued_callback c{168, std::vector<std::uint8_t>(12 + space, 0)};
        put(c.bytes, 0, handle);
        put(c.bytes, 4, result);
        // The length field is written independently of the content, so a test can build a record
        // that declares more or fewer bytes than it carries.
        put(c.bytes, 8, declared.value_or(static_cast<std::int32_t>(bytes.size())));
        // Content beyond the room is cut: ten bytes with a room of 4 give a 16-byte record holding
        // the first four, while the length field still says 10 unless `declared` sets another.
        if (!bytes.empty())
            std::memcpy(c.bytes.data() + 12, bytes.data(), std::min(bytes.size(), space));
        return c;
    }

private:
    // Copies bytes because an offset such as 4 need not be aligned for a 64-bit value. The caller
    // must have sized the vector to hold `at` plus the value's size.
    template <typename T>
    static void put(std::vector<std::uint8_t>& bytes, std::size_t at, T value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }

    queued_callback current_;
};

}  // namespace qm_test
