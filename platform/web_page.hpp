#pragma once
// Opening a web page in the user's browser. Only http and https addresses without control
// characters are opened; the default opener starts `xdg-open` with the address as its only
// argument (no shell) and never waits for it.
#include <functional>
#include <string>
#include <string_view>

namespace quillmere::platform {

// True for "http://" or "https://" (scheme in any case) followed by at least one character, with
// no byte below 0x20 and no 0x7F anywhere.
bool is_openable_web_address(std::string_view address);

// Something that shows an address to the user; true when it could be started.
using web_page_opener = std::function<bool(const std::string& address)>;

// Refuses addresses that `is_openable_web_address` rejects, then hands the address to the current
// opener. False when refused or when the opener could not start.
bool open_web_page(const std::string& address);

// Replaces the process-wide opener (an empty one restores the default) and returns the one it
// replaced. Tests put a recorder here.
web_page_opener set_web_page_opener(web_page_opener opener);

// The default opener: `xdg-open` found on PATH, started with the address as its one argument and
// reaped on a detached thread, so the caller never waits and no zombie is left. True once the
// program has been executed.
bool start_xdg_open(const std::string& address);

}  // namespace quillmere::platform
