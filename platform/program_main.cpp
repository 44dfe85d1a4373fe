#include "platform/program_main.hpp"

#include <atomic>
#include <csignal>
#include <exception>

#include "engine/core/log.hpp"

namespace quillmere::platform {

namespace {

std::atomic<bool> stop_flag{false};

extern "C" void request_stop(int) { stop_flag.store(true); }

}  // namespace

bool stop_requested() { return stop_flag.load(); }

int run_program(const char* name, int (*body)()) {
    std::signal(SIGTERM, request_stop);
    std::signal(SIGINT, request_stop);
    try {
        return body();
    } catch (const std::exception& e) {
        // Everything built so far has been torn down in reverse; its threads are joined.
        orv::log_error(std::string(name) + ":", e.what());
        return 1;
    }
}

}  // namespace quillmere::platform
