// The asset readers' fuzz seeds and committed corpora, replayed.
#include <gtest/gtest.h>

#include "tests/fuzz/assets_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"

namespace {

// Each test passes one target function to the same replay helper, so a reader that gains a fuzz
// target needs a test of its own here before its corpus is replayed.
TEST(fuzz_corpus, gltf) { qm_test::replay_fuzz_target(qm_fuzz::gltf_target); }
TEST(fuzz_corpus, data_pack) { qm_test::replay_fuzz_target(qm_fuzz::data_pack_target); }
TEST(fuzz_corpus, sealed_blob) { qm_test::replay_fuzz_target(qm_fuzz::sealed_blob_target); }
TEST(fuzz_corpus, bundle) { qm_test::replay_fuzz_target(qm_fuzz::bundle_target); }
TEST(fuzz_corpus, settings_keys) { qm_test::replay_fuzz_target(qm_fuzz::settings_keys_target); }

}  // namespace
