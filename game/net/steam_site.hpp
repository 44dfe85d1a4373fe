#pragma once
// The website calls made on behalf of Steam: sign-in with a web-API ticket, linking a Steam
// account, starting a purchase and finishing it. Each call is a JSON POST on a thread of its own;
// the UI thread polls the answer every frame. One call at a time per object.
#include <cstdint>
#include <future>
#include <optional>
#include <string>

namespace quillmere::net {

class steam_site {
public:
    struct answer {
        enum class kind : std::int32_t { sign_in = 0, link = 1, buy = 2, finish = 3 };

        enum kind kind = kind::sign_in;
        bool ok = false;
        std::string error;
        std::string token;
        std::uint64_t order = 0;
        bool completed = false;
    };

    steam_site() = default;
    ~steam_site();
    steam_site(const steam_site&) = delete;
    steam_site& operator=(const steam_site&) = delete;

    // Keeps the address without its trailing '/' characters.
    void set_site(const std::string& address);
    const std::string& site() const { return site_; }

    void sign_in(const std::string& ticket, const std::string& persona);
    void link(const std::string& token, const std::string& ticket);
    void buy(const std::string& token, const std::string& product, const std::string& language);
    void finish(const std::string& token, std::uint64_t order, bool authorised);
    // Waits for an earlier call (its answer is dropped), then starts this one.
    void ask(enum answer::kind kind, const std::string& path, const std::string& body);

    // The answer, once, on the first call after the call has finished; never waits.
    std::optional<answer> poll();
    bool busy() const;

    // The work of one call, on the calling thread (the background task runs this).
    static answer exchange(enum answer::kind kind, const std::string& url, const std::string& body);

private:
    std::string site_;
    std::future<answer> pending;
};

}  // namespace quillmere::net
