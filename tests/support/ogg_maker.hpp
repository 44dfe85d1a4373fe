#pragma once
// Small Ogg Vorbis files made at test time: a sine tone of a given length, encoded with Debian's
// libvorbisenc, so no audio fixture is ever committed.
#include <string>

namespace qm_test {

// Mono, 22050 Hz, the whole file as bytes.
std::string make_ogg_tone(float seconds, float frequency = 440.0f);

}  // namespace qm_test
