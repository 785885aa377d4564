#include "common/per_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct Counted {
    static inline std::atomic<int> alive{0};
    Counted() { ++alive; }
    ~Counted() { --alive; }
    int value = 0;
};

struct First;
struct Second;

int& first()
{
    return per_thread<Counted, First>().value;
}
int& second()
{
    return per_thread<Counted, Second>().value;
}

} // namespace

// A pool's worker threads come and go: each gets its own object, which goes with the thread.
TEST(PerThread, EachThreadHasItsOwnObjectWhichEndsWithTheThread)
{
    first() = 1;
    second() = 2;
    std::thread([] {
        EXPECT_EQ(first(), 0);
        EXPECT_EQ(Counted::alive, 3);
    }).join();
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(first(), 1);
    EXPECT_EQ(second(), 2);
}
