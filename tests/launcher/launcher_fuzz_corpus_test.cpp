// The launcher readers' fuzz corpora, replayed.
#include <gtest/gtest.h>

#include "tests/fuzz/launcher_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"

// Each test hands one fuzz target to the same replay helper, so a failing test's name tells which
// target's input broke.
TEST(fuzz_corpus, release_manifest) { qm_test::replay_fuzz_target(qm_fuzz::release_manifest_target); }
TEST(fuzz_corpus, installed_record) { qm_test::replay_fuzz_target(qm_fuzz::installed_record_target); }
TEST(fuzz_corpus, update_journal) { qm_test::replay_fuzz_target(qm_fuzz::update_journal_target); }
