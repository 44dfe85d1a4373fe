#pragma once
// Coloured console lines: red errors, yellow warnings and notices, green successes.
// Pieces are streamed one after another, separated by single spaces.
#include <iostream>
#include <type_traits>

namespace orv {

namespace detail {

// A null C string would put std::cout into a failed state and silence every later line.
inline void log_piece(std::ostream& out, const char* piece) { out << (piece ? piece : "(null)"); }
inline void log_piece(std::ostream& out, char* piece) { log_piece(out, static_cast<const char*>(piece)); }
template <typename T>
void log_piece(std::ostream& out, const T& piece) {
    out << piece;
}

template <typename First, typename... Rest>
void log_line(std::ostream& out, const char* colour, const First& first, const Rest&... rest) {
    out << colour;
    log_piece(out, first);
    ((out << ' ', log_piece(out, rest)), ...);
    out << "\033[0m\n";
}

}  // namespace detail

template <typename... Pieces>
void log_error(const Pieces&... pieces) {
    static_assert(sizeof...(Pieces) > 0, "a log line needs at least one piece");
    detail::log_line(std::cout, "\033[31m", pieces...);
}

template <typename... Pieces>
void log_warning(const Pieces&... pieces) {
    static_assert(sizeof...(Pieces) > 0, "a log line needs at least one piece");
    detail::log_line(std::cout, "\033[33m", pieces...);
}

template <typename... Pieces>
void log_success(const Pieces&... pieces) {
    static_assert(sizeof...(Pieces) > 0, "a log line needs at least one piece");
    detail::log_line(std::cout, "\033[32m", pieces...);
}

}  // namespace orv
