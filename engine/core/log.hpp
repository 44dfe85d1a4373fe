#pragma once
// Coloured console lines: red errors, yellow warnings and notices, green successes.
// Pieces are streamed one after another, separated by single spaces.
#include <iostream>
#include <sstream>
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

// A line is made whole in a buffer formatted as `out` is, then written in one call: a line another
// thread writes meanwhile (the update thread's, the scripted input's) never lands inside it.
inline std::ostringstream line_for(const std::ostream& out) {
    std::ostringstream line;
    line.flags(out.flags());
    line.precision(out.precision());
    return line;
}

template <typename First, typename... Rest>
void log_line(std::ostream& out, const char* colour, const First& first, const Rest&... rest) {
    std::ostringstream line = line_for(out);
    line << colour;
    log_piece(line, first);
    ((line << ' ', log_piece(line, rest)), ...);
    line << "\033[0m\n";
    out << line.str();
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

// A plain line of pieces as they stand (no colour, no spaces added), written whole in one call, so
// that lines of other threads never land inside it; flushed.
template <typename... Pieces>
void say_line(std::ostream& out, const Pieces&... pieces) {
    std::ostringstream line = detail::line_for(out);
    (detail::log_piece(line, pieces), ...);
    line << '\n';
    out << line.str() << std::flush;
}

}  // namespace orv
