// The known-answer checks (testing/known_answers.c) on this machine: every
// operation's hash as recorded, the search at every level included. The
// Cortex-M firmware runs the same table under emulation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "known_answers.h"

namespace {

TEST(KnownAnswers, EveryCheckGivesItsRecordedHash) {
    for (std::size_t i = 0; i < ka_check_count; ++i) {
        const ka_check &check = ka_checks[i];
        std::vector<unsigned char> memory(ka_memory_bytes(&check) + 64);
        void *aligned = memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
        const std::uint64_t h = ka_run(&check, aligned);
        EXPECT_EQ(h, check.expected) << check.name << ": 0x" << std::hex << h << "ULL";
    }
}

}  // namespace
