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
    // How many red (error) lines were written.
    std::size_t red_lines() const {
        std::size_t count = 0;
        const std::string s = text();
        for (std::size_t at = s.find("\033[31m"); at != std::string::npos; at = s.find("\033[31m", at + 1)) ++count;
        return count;
    }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

}  // namespace qm_test
