// The network fuzz targets' seeds and committed corpora, replayed.
#include <gtest/gtest.h>

#include "tests/fuzz/net_fuzz.hpp"
#include "tests/fuzz/snapshot_fuzz.hpp"
#include "tests/fuzz/wire_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"

namespace {

TEST(fuzz_corpus, wire_reader) { qm_test::replay_fuzz_target(qm_fuzz::wire_reader_target); }
TEST(fuzz_corpus, frame_assembler) { qm_test::replay_fuzz_target(qm_fuzz::frame_assembler_target); }
TEST(fuzz_corpus, snapshot) { qm_test::replay_fuzz_target(qm_fuzz::snapshot_target); }
TEST(fuzz_corpus, client_decoder) { qm_test::replay_fuzz_target(qm_fuzz::client_decoder_target); }
TEST(fuzz_corpus, sign_in_token) { qm_test::replay_fuzz_target(qm_fuzz::sign_in_token_target); }
TEST(fuzz_corpus, loopback_http) { qm_test::replay_fuzz_target(qm_fuzz::loopback_http_target); }
TEST(fuzz_corpus, browser_listener) { qm_test::replay_fuzz_target(qm_fuzz::browser_listener_target); }
TEST(fuzz_corpus, website_replies) { qm_test::replay_fuzz_target(qm_fuzz::website_replies_target); }

}  // namespace
