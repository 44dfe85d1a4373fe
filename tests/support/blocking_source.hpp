#pragma once
// A file source whose read waits inside until the test lets it go, then answers "old": for tests
// that swap sources while a read is in progress. `Source` is the interface it serves.
#include <latch>
#include <optional>
#include <string>

namespace qm_test {

template <typename Source>
class blocking_source : public Source {
public:
    std::latch entered{1};  // counted down when a read has begun
    std::latch release{1};  // the test counts it down to let the read finish

    std::optional<std::string> read(const std::string&) override {
        entered.count_down();
        release.wait();
        return "old";
    }
    bool exists(const std::string&) override { return true; }
};

}  // namespace qm_test
