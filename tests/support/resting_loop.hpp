#pragma once
// A hand beside a window loop that may rest until an event comes: if the loop has not ended by the
// deadline, it wakes the loop again and again until it does, so a test whose loop would rest for
// ever fails instead of hanging. `woke()` says whether it had to.
//
//   qm_test::rest_watch watch;
//   window->run();
//   watch.loop_ended();
//   EXPECT_FALSE(watch.woke()) << "the loop rested with input waiting";
#include <atomic>
#include <chrono>
#include <thread>

#include <GLFW/glfw3.h>

#include "tests/support/wait_until.hpp"

namespace qm_test {

class rest_watch {
public:
    explicit rest_watch(std::chrono::seconds deadline = std::chrono::seconds(60))
        : hand_([this, deadline] {
              if (wait_until([this] { return ended_.load(); }, deadline)) return;
              woken_ = true;
              while (!ended_) {
                  glfwPostEmptyEvent();
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    rest_watch(const rest_watch&) = delete;
    rest_watch& operator=(const rest_watch&) = delete;
    ~rest_watch() { loop_ended(); }

    // Call once the loop has returned (before GLFW is shut down).
    void loop_ended() {
        ended_ = true;
        if (hand_.joinable()) hand_.join();
    }
    // Whether the deadline passed with the loop still running (read from any thread).
    bool woke() const { return woken_.load(); }

private:
    std::atomic<bool> ended_{false}, woken_{false};
    std::thread hand_;
};

}  // namespace qm_test
