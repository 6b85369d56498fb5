// The byte budget shared by the transfer thread (charges) and the service loop (gives back).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "budget.hpp"

using orvix::service::ByteBudget;

TEST(ByteBudget, WaitersAreCalledWhenRoomAppears) {
  ByteBudget budget(100);
  auto holder = budget.lease();
  ASSERT_TRUE(holder->grow(100));
  EXPECT_FALSE(budget.lease()->grow(1));
  int woken = 0;
  budget.whenRoom(10, [&] { ++woken; });
  EXPECT_EQ(woken, 0) << "no room yet";
  holder->settle(40);  // the page was smaller than its share
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(budget.held(), 40u);
  budget.whenRoom(10, [&] { ++woken; });
  EXPECT_EQ(woken, 2) << "room now: called at once, not left waiting for a later give-back";
  holder.reset();
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_EQ(woken, 2) << "each waiter once";
}

// Charging on one thread while another gives back: nothing lost, nothing counted twice,
// and a transfer that found no room is always woken once room appears.
TEST(ByteBudget, ChargesAndGiveBacksFromTwoThreads) {
  ByteBudget budget(1000);
  std::atomic<int> stuck{0};
  auto worker = [&] {
    for (int i = 0; i < 20000; ++i) {
      auto lease = budget.lease();
      if (lease->grow(300)) {
        lease->settle(100);
        continue;
      }
      auto woken = std::make_shared<std::atomic<bool>>(false);
      budget.whenRoom(300, [woken] { *woken = true; });
      // Every other lease ends within a few steps, and every end wakes the waiters.
      for (int spin = 0; !*woken && spin < 2000000; ++spin) std::this_thread::yield();
      if (!*woken) ++stuck;
    }
  };
  std::thread a(worker), b(worker), c(worker), d(worker);
  a.join(), b.join(), c.join(), d.join();
  EXPECT_EQ(stuck, 0);
  EXPECT_EQ(budget.held(), 0u);
}
