#pragma once
// One looping music track at a time over SDL2_mixer, with cross-fades: asking for another track
// fades the current one out, switches when silent and fades the new one in. Tracks are read
// through the engine's file layer, decoded by the mixer from memory and kept for the run.
// Without an audio device the player stays silent and every call is harmless. Main thread only.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct _Mix_Music;

namespace quillmere {

// A track file larger than this is refused rather than held in memory.
inline constexpr std::size_t max_track_bytes = 64u << 20;

class music_player {
public:
    // The mixer's music handle and the bytes it decodes from while it plays.
    struct loaded_track {
        loaded_track() = default;
        ~loaded_track();
        loaded_track(const loaded_track&) = delete;
        loaded_track& operator=(const loaded_track&) = delete;

        _Mix_Music* music = nullptr;
        std::vector<unsigned char> bytes;
    };

    // Opens the audio device (44100 Hz, 16-bit, stereo); one red line when there is none.
    music_player();
    ~music_player();
    music_player(const music_player&) = delete;
    music_player& operator=(const music_player&) = delete;

    // The track already wanted changes nothing, not even the fade rate.
    void play(const std::string& path, float fade_seconds);
    void stop(float fade_seconds);
    void set_volume(float volume);
    // Moves the fade level, switches tracks once silent and applies the mixer volume.
    void update(float dt);
    // Cached: a path that failed gives null again without another try or line.
    const loaded_track* load(const std::string& path);
    void apply_volume();

    bool ready() const { return ready_; }
    bool playing() const;
    const std::string& wanted_track() const { return wanted_; }
    const std::string& current_track() const { return current_; }
    float volume() const { return volume_; }
    float level() const { return level_; }
    // The mixer's scale: whole part of volume x level x 128.
    int mixer_volume() const;

private:
    bool ready_ = false;
    std::string wanted_;
    std::string current_;
    float level_ = 0.0f;
    float target_ = 0.0f;
    float rate_ = 0.5f;
    float volume_ = 1.0f;
    std::map<std::string, std::unique_ptr<loaded_track>> cache_;
};

}  // namespace quillmere
