/*
 * Plays one looping track through SDL_mixer, with the fades driven by update(). play() and stop()
 * only record the wanted path, the target level and the rate; update() has to be called regularly
 * to move the level, and at zero it halts the old track, starts the wanted one and raises the
 * target. If the constructor fails, ready_ stays false and these three return at once.
 */
#include "game/app/music_player.hpp"

#include <algorithm>

#include <SDL.h>
#include <SDL_mixer.h>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"

namespace quillmere {

namespace {

constexpr int sample_rate = 44100;
constexpr int channels = 2;
constexpr int buffer_frames = 2048;

// Level change per second: a 2 second fade gives 0.5. Zero, negative and tiny times give 100,
// which avoids dividing by zero.
float fade_rate(float seconds) { return seconds > 0.01f ? 1.0f / seconds : 100.0f; }

}  // namespace

music_player::loaded_track::~loaded_track() {
    // Runs before the members are destroyed, so the handle goes while its bytes still exist.
    if (music) Mix_FreeMusic(music);
}

music_player::music_player() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        orv::log_error("audio: no audio subsystem:", SDL_GetError());
        return;
    }
    const int wanted = MIX_INIT_MP3 | MIX_INIT_OGG;
    if ((Mix_Init(wanted) & MIX_INIT_MP3) == 0) {
        // Ogg Vorbis may still work.
        orv::log_error("audio: no mp3 decoder:", Mix_GetError());
    }
    if (Mix_OpenAudio(sample_rate, AUDIO_S16LSB, channels, buffer_frames) != 0) {
        orv::log_error("audio: could not open a device:", Mix_GetError());
        // Undone here because the destructor skips its own shutdown when ready_ is false.
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    ready_ = true;
    orv::log_success("audio: ready");
}

music_player::~music_player() {
    if (ready_) Mix_HaltMusic();
    // Every handle goes before the device closes.
    cache_.clear();
    if (!ready_) return;
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool music_player::playing() const { return ready_ && Mix_PlayingMusic() != 0; }

int music_player::mixer_volume() const {
    // A volume of 0.5 at level 0.5 gives 32 of 128.
    return static_cast<int>(std::clamp(volume_, 0.0f, 1.0f) * std::clamp(level_, 0.0f, 1.0f) *
                            static_cast<float>(MIX_MAX_VOLUME));
}

void music_player::apply_volume() {
    if (ready_) Mix_VolumeMusic(mixer_volume());
}

void music_player::play(const std::string& path, float fade_seconds) {
    if (!ready_ || path == wanted_) return;
    wanted_ = path;
    rate_ = fade_rate(fade_seconds);
    // current_ is cleared so that a path it still names counts as a change in update() and is
    // started.
    if (Mix_PlayingMusic() == 0) {
        // Nothing to fade out: the switch comes with the next update.
        level_ = 0.0f;
        current_.clear();
    }
    target_ = 0.0f;
}

void music_player::stop(float fade_seconds) {
    if (!ready_) return;
    wanted_.clear();
    target_ = 0.0f;
    rate_ = fade_rate(fade_seconds);
}

void music_player::set_volume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    apply_volume();
}

void music_player::update(float dt) {
    if (!ready_) return;
    const float step = dt * rate_;
    // Clamping to the target means the level lands exactly on zero, which the switch below waits
    // for.
    if (level_ < target_) level_ = std::min(level_ + step, target_);
    if (level_ > target_) level_ = std::max(level_ - step, target_);
    if (level_ <= 0.0f && current_ != wanted_) {
        if (Mix_PlayingMusic() != 0) Mix_HaltMusic();
        current_ = wanted_;
        if (!current_.empty()) {
            const loaded_track* track = load(current_);
            if (!track) {
                // Clearing both paths stops update() from trying again every frame, and lets
                // play() accept the same path later.
                current_.clear();
                wanted_.clear();
            } else {
                // Muted before it starts, so the new track is not heard at the old volume before
                // its fade begins.
                Mix_VolumeMusic(0);
                if (Mix_PlayMusic(track->music, -1) != 0) {
                    orv::log_error("audio: could not play", current_, ":", Mix_GetError());
                    current_.clear();
                    wanted_.clear();
                } else {
                    target_ = 1.0f;
                }
            }
        }
    }
    apply_volume();
}

const music_player::loaded_track* music_player::load(const std::string& path) {
    if (const auto found = cache_.find(path); found != cache_.end()) return found->second.get();
    auto track = std::make_unique<loaded_track>();
    std::string reason;
    switch (orv::files::read_bytes(path, track->bytes, max_track_bytes)) {
        case orv::files::read_result::ok: {
            // The stream reads these bytes in place, so they must not be resized or freed while
            // the music exists. The size limit keeps the cast to int in range.
            SDL_RWops* stream = SDL_RWFromConstMem(track->bytes.data(), static_cast<int>(track->bytes.size()));
            // The music owns and closes the stream.
            track->music = stream ? Mix_LoadMUS_RW(stream, 1) : nullptr;
            if (!track->music) reason = Mix_GetError();
            break;
        }
        case orv::files::read_result::too_large: reason = "too large"; break;
        case orv::files::read_result::unreadable: reason = "no such file"; break;
    }
    if (!track->music) {
        orv::log_error("audio: could not load", path, ":", reason);
        cache_[path] = nullptr;
        return nullptr;
    }
    // Moving the pointer leaves the track where it is, so the stream's view of its bytes stays
    // valid.
    return (cache_[path] = std::move(track)).get();
}

}  // namespace quillmere
