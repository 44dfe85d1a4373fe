#pragma once
#include <iostream>
#include <sstream>
#include <string>

namespace scene_test {

// Captures std::cout (where the console log writes) for the lifetime of the object.
class capture_cout {
public:
    capture_cout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~capture_cout() { std::cout.rdbuf(old_); }
    capture_cout(const capture_cout&) = delete;
    capture_cout& operator=(const capture_cout&) = delete;
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

inline const std::string yellow = "\033[33m";
inline const std::string reset = "\033[0m\n";

}  // namespace scene_test
