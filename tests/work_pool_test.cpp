// The pool that searches the WAVE mode's blocks: every item of every job
// is done once, a wait sees the writes of its job's items and of the jobs
// before it, and a pool dropped with items left ends.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>

#include "work_pool.h"

namespace {

struct tally {
    std::array<std::atomic<int>, 2000> done{};
    std::array<int, 2000> written{};  // plain stores, read after the wait
};

void count_item(void *context, std::size_t item) {
    auto &t = *static_cast<tally *>(context);
    t.written[item] = static_cast<int>(item) + 1;
    t.done[item].fetch_add(1, std::memory_order_relaxed);
}

TEST(WorkPool, EveryItemOnceAndVisibleAfterTheWait) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}, std::size_t{16}}) {
        SCOPED_TRACE(threads);
        work_pool pool;
        ASSERT_EQ(pool.start(threads), threads);
        tally a;
        tally b;
        tally empty;
        // Two jobs in the pool at once, as the WAVE mode keeps them; then
        // a job of no items, and the first slot again.
        const std::uint64_t first = pool.post(count_item, &a, 2000);
        const std::uint64_t second = pool.post(count_item, &b, 7);
        pool.wait(second);  // the first too
        const std::uint64_t none = pool.post(count_item, &empty, 0);
        tally c;
        const std::uint64_t again = pool.post(count_item, &c, 1500);
        pool.wait(again);
        EXPECT_LT(first, second);
        EXPECT_LT(none, again);
        for (std::size_t i = 0; i < 2000; ++i) {
            EXPECT_EQ(a.done[i], 1) << i;
            EXPECT_EQ(a.written[i], static_cast<int>(i) + 1) << i;
            EXPECT_EQ(b.done[i], i < 7 ? 1 : 0) << i;
            EXPECT_EQ(c.done[i], i < 1500 ? 1 : 0) << i;
            EXPECT_EQ(empty.done[i], 0) << i;
        }
    }
}

TEST(WorkPool, DroppedWithItemsLeft) {
    tally t;
    {
        work_pool pool;
        ASSERT_EQ(pool.start(2), 2U);
        (void)pool.post(count_item, &t, 2000);
    }  // ends without a wait: the threads stop after the items they have
    for (std::size_t i = 0; i < 2000; ++i) {
        EXPECT_LE(t.done[i], 1) << i;
    }
}

}  // namespace
