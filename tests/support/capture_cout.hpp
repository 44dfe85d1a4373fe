#pragma once
// Captures std::cout (where the console log writes) for the lifetime of the object.
#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>

namespace qm_test {

class capture_cout {
public:
    capture_cout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~capture_cout() { std::cout.rdbuf(old_); }
    capture_cout(const capture_cout&) = delete;
    capture_cout& operator=(const capture_cout&) = delete;

    std::string text() const { return buffer_.str(); }
    // How many red (error) and yellow (notice) lines were written.
    std::size_t red_lines() const { return count("\033[31m"); }
    std::size_t yellow_lines() const { return count("\033[33m"); }
    // How many times a piece of text was written.
    std::size_t count(const std::string& piece) const {
        std::size_t n = 0;
        const std::string s = text();
        for (std::size_t at = s.find(piece); at != std::string::npos; at = s.find(piece, at + 1)) ++n;
        return n;
    }

private:

    std::ostringstream buffer_;
    std::streambuf* old_;
};

}  // namespace qm_test
