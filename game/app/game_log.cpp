#include "game/app/game_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"

namespace quillmere {

namespace {

// Why what lies at the log's place is not a file the game may write, judged by what it is; empty
// when it is a regular file of this user's with no other name.
std::string not_ours(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (S_ISFIFO(info.st_mode)) return "it is a FIFO";
    if (S_ISSOCK(info.st_mode)) return "it is a socket";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "it is a device";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    // Writing would change the file under its other names too.
    if (info.st_nlink != 1) return "it is a hard link to a file with another name";
    if (info.st_uid != ::geteuid()) return "it belongs to another user";
    return {};
}

// The log file, opened to append, emptied first unless `go_on`; -1 with why when what lies there
// is not the game's own file.
int open_log(const std::filesystem::path& file, bool go_on, std::string& why) {
    // Never through a link, never handed to a program this one starts, and never waiting: a FIFO
    // opened for writing would wait for a reader that may never come.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat info {};
    if (fd < 0) {
        const int error = errno;
        // Said as what lies there (a link, a folder, a FIFO nobody reads), else as the system says.
        if (::lstat(file.c_str(), &info) == 0) why = not_ours(info);
        if (why.empty()) why = std::string("it cannot be opened: ") + std::strerror(error);
        return -1;
    }
    // What was opened is what counts.
    if (::fstat(fd, &info) != 0) why = std::string("it cannot be looked at: ") + std::strerror(errno);
    else why = not_ours(info);
    if (why.empty() && !go_on && ::ftruncate(fd, 0) != 0) why = std::string("it cannot be emptied: ") + std::strerror(errno);
    if (!why.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Hands every character to the console as it comes and each whole line to the file.
class game_log::tee : public std::streambuf {
public:
    tee(std::streambuf* console, int fd) : console_(console), fd_(fd) {}
    ~tee() override {
        flush_line();
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Threads other than the main one log too.
        const std::lock_guard lock(mutex_);
        const std::streamsize put = console_->sputn(s, n);
        for (std::streamsize i = 0; i < n; ++i) take(s[i]);
        return put;
    }

    int sync() override {
        const std::lock_guard lock(mutex_);
        return console_->pubsync();
    }

private:
    // Colour codes ("\033[31m") are the console's: the file has the words alone.
    void take(char c) {
        if (escape_ == 1) {
            escape_ = c == '[' ? 2 : 0;
            return;
        }
        if (escape_ == 2) {
            if (c >= 0x40 && c <= 0x7e) escape_ = 0;
            return;
        }
        if (c == '\033') {
            escape_ = 1;
            return;
        }
        line_ += c;
        if (c == '\n') flush_line();
    }

    void flush_line() {
        if (line_.empty() || fd_ < 0) return;
        if (written_ + line_.size() > game_log_most_bytes) {
            static constexpr std::string_view full = "(the log ends here: the rest of this run went to the console alone)\n";
            write_all(full);
            ::close(fd_);
            fd_ = -1;
        } else {
            write_all(line_);
            written_ += line_.size();
        }
        line_.clear();
    }

    void write_all(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    std::streambuf* console_;
    int fd_;
    std::mutex mutex_;
    std::string line_;
    std::size_t written_ = 0;
    int escape_ = 0;  // 1 after ESC, 2 inside a "[...m" sequence
};

game_log::game_log(const std::filesystem::path& file, bool go_on) {
    std::string why;
    const int fd = open_log(file, go_on, why);
    if (fd < 0) {
        orv::log_warning("quillmere-online: no log is kept in " + orv::printable(file.string()) + " (" + why + "); the game's lines go to the console alone");
        std::cout.flush();
        return;
    }
    std::cout.flush();
    console_ = std::cout.rdbuf();
    tee_ = std::make_unique<tee>(console_, fd);
    std::cout.rdbuf(tee_.get());
}

game_log::~game_log() {
    if (!tee_) return;
    std::cout.flush();
    std::cout.rdbuf(console_);
    tee_.reset();
}

bool game_log::open() const { return tee_ && tee_->open(); }

}  // namespace quillmere
