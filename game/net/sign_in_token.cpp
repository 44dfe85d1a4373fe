/*
 * Keeps one token in one file and reads claims out of a token's text. Saving, loading, removing
 * and the check before removal all get their place from token_path, whose empty result means there
 * is no user folder; each handles that case before touching the disk. Saving and removing throw,
 * while loading and claim reading turn failure into an empty or zero result. The claim readers
 * work on the string alone: token_payload decodes it, and token_subject and token_expiry pick from
 * the result.
 */
#include "engine/core/json_depth.hpp"
#include "game/net/sign_in_token.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "game/assets/paths.hpp"

namespace quillmere::net {

namespace {

namespace fs = std::filesystem;

// No website hands out a token longer than its own answer limit.
constexpr std::size_t max_token_file_line = 65536;

// A folder holding a credential is readable by its owner alone.
void make_owner_only(const fs::path& folder) {
    // lstat does not follow a link, so a linked folder is left alone, as is one belonging to
    // another user.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return;
    // Only the owner's bits are kept, none are added: 0755 becomes 0700 and 0555 becomes 0500. The
    // result is not checked, so a refusal here does not stop a save.
    if ((st.st_mode & 077) != 0)
        ::chmod(folder.c_str(), st.st_mode & 0700);
}

// Anything outside the alphabet gives -1, including the '=' of padded base64, and token_payload
// then rejects the whole token.
int base64url_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

}  // namespace

std::string token_path() {
    try {
        return (settings_folder() / "token").string();
    } catch (...) {
        return {};
    }
}

void save_token(const std::string& token, const orv::files::write_ops& ops) {
    const std::string path = token_path();
    const auto failed = [&](const std::string& why) {
        return std::runtime_error("could not save the sign-in token " + path + ": " + why);
    };
    if (path.empty())
        throw std::runtime_error("could not save the sign-in token: the user folder cannot be found");
    const fs::path target(path);
    std::error_code made;
    // The error code form does not throw when the folder cannot be made. The reason is kept, and
    // reported below only if opening the file then fails because the folder is missing.
    fs::create_directories(target.parent_path(), made);
    make_owner_only(target.parent_path());

    // A fresh file that only the owner may read, filled and then moved over the old token.
    orv::files::replacing_file file(path, 0600, true, ops);
    if (!file.opened())
        throw failed(made && file.error() == ENOENT ? made.message() : file.why());
    // The steps run in this order and stop at the first failure, so an incompletely written file
    // is not moved over the old token.
    if (!file.write(token) || !file.finish() || !file.put_in_place()) {
        // The reason is taken before discard, so that cleaning up cannot change it.
        const std::string why = file.why();
        file.discard();
        throw failed(why);
    }
}

std::string load_token() {
    try {
        const std::string path = token_path();
        if (path.empty())
            return {};
        // O_NOFOLLOW refuses a link in the token's place, and O_NONBLOCK keeps the open from
        // waiting on a named pipe; fstat below then lets only a regular file be read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return {};
        struct stat st {};
        std::string line;
        bool ended = false;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            char buffer[4096];
            while (!ended && line.size() <= max_token_file_line) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ended = true;
                    break;
                }
                const std::string_view chunk(buffer, static_cast<std::size_t>(n));
                const std::size_t lf = chunk.find('\n');
                // Without a line feed `lf` is npos, and substr takes the whole chunk. The line can
                // pass the limit by at most one buffer before the loop stops.
                line.append(chunk.substr(0, lf));
                if (lf != std::string_view::npos)
                    ended = true;
            }
        }
        ::close(fd);
        // `ended` is still false when the file was not a regular one or the limit was passed
        // first, so an overlong line gives empty text rather than a cut token.
        if (!ended || line.size() > max_token_file_line)
            return {};
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    } catch (...) {
        return {};
    }
}

void forget_token() {
    const std::string path = token_path();
    if (path.empty())
        return;
    // unlink removes the name itself, so a link in this place would go and its target stay.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("could not remove the sign-in token " + path + ": " +
                                 std::error_code(errno, std::generic_category()).message());
}

// Tries the obstacles in turn, from the folder to the file, and removes nothing itself. The answer
// holds for this moment only, so forget_token can still fail afterwards.
std::string why_token_stays() {
    const std::string path = token_path();
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return {};
    const auto words = [](int error) { return std::error_code(error, std::generic_category()).message(); };
    // Removing a name takes writing its folder: a read-only or immutable one, or another's, refuses.
    const std::string folder = fs::path(path).parent_path().string();
    // AT_EACCESS asks for the effective user; plain access rules would judge the real one.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return words(errno);
    // A sticky folder (as /tmp) lets only the file's or the folder's owner remove a name in it. The
    // user judged is the file-system one, which follows the effective one unless a thread acts as
    // another; an id no user has asks for it without changing it. Root may remove any.
    struct stat in {};
    if (::stat(folder.c_str(), &in) == 0 && (in.st_mode & S_ISVTX) != 0) {
        const auto user = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
        if (user != 0 && user != st.st_uid && user != in.st_uid)
            return words(EPERM);
    }
    // An immutable or append-only file refuses to go from any folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // A file that cannot be opened, such as an unreadable one or a link, gives no reason, since
    // its flags cannot be asked for this way.
    if (fd < 0)
        return {};
    int flags = 0;
    // A file system without such flags fails the ioctl, which counts as not fixed.
    const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    return fixed ? words(EPERM) : std::string();
}

nlohmann::json token_payload(const std::string& token) {
    try {
        const std::size_t first = token.find('.');
        if (first == std::string::npos || first + 1 >= token.size())
            return nullptr;
        const std::size_t second = token.find('.', first + 1);
        if (second == std::string::npos)
            return nullptr;
        std::string decoded;
        // Four characters carry three bytes; the extra one covers rounding.
        decoded.reserve((second - first) * 3 / 4 + 1);
        std::uint32_t bits = 0;
        int waiting = 0;
        for (std::size_t i = first + 1; i < second; ++i) {
            const int v = base64url_value(token[i]);
            if (v < 0)
                return nullptr;
            // Each character adds 6 bits, and a byte leaves as soon as 8 are waiting. For "ey" the
            // values are 30 and 50: 30 * 64 + 50 = 1970 with 12 bits waiting, and 1970 >> 4 = 123
            // is '{', with 4 bits left over. Older bits drop off the top of the unsigned number
            // harmlessly, and fewer than 8 left at the end are ignored.
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            waiting += 6;
            if (waiting >= 8) {
                waiting -= 8;
                decoded.push_back(static_cast<char>((bits >> waiting) & 0xFF));
            }
        }
        nlohmann::json claims = orv::parse_json(decoded, false);
        if (claims.is_discarded())
            return nullptr;
        // Any valid JSON is returned, even a number or a list, so callers must check for an object
        // before looking up a claim.
        return claims;
    } catch (...) {
        return nullptr;
    }
}

std::string token_subject(const std::string& token) {
    const nlohmann::json claims = token_payload(token);
    if (!claims.is_object())
        return {};
    const auto it = claims.find("sub");
    if (it == claims.end() || !it->is_string())
        return {};
    return it->get_ref<const std::string&>();
}

std::int64_t token_expiry(const std::string& token) {
    const nlohmann::json claims = token_payload(token);
    if (!claims.is_object())
        return 0;
    const auto it = claims.find("exp");
    if (it == claims.end())
        return 0;
    // The library counts unsigned numbers as integers too, so the second test leaves only the
    // signed ones here. A fraction such as 1.5 matches neither branch and gives 0.
    if (it->is_number_integer() && !it->is_number_unsigned())
        return it->get<std::int64_t>();
    if (it->is_number_unsigned())
        return static_cast<std::int64_t>(it->get<std::uint64_t>());
    return 0;
}

}  // namespace quillmere::net
