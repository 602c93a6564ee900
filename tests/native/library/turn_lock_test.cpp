// The library lock's own rules: waiters are served in the order they came, a waiter gives up at
// its deadline without disturbing the queue, and the lock excludes under a storm of hand-overs
// and give-ups (ThreadSanitizer sees any access the lock did not order).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "library/turn_lock.h"

namespace {

using kav::TurnLock;
using namespace std::chrono_literals;

void waitUntilWaiting(TurnLock& lock, std::size_t count) {
  while (lock.waiting() != count) std::this_thread::yield();
}

TEST(TurnLock, ServesWaitersInTheOrderTheyCame) {
  TurnLock lock;
  ASSERT_TRUE(lock.acquire(std::nullopt));
  std::mutex orderLock;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    // Every other waiter has a deadline far off: both kinds queue alike.
    waiters.emplace_back([&, i] {
      const bool got = lock.acquire(i % 2 ? std::optional(TurnLock::Clock::now() + 60s) : std::nullopt);
      EXPECT_TRUE(got);
      {
        const std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(i);
      }
      lock.release();
    });
    waitUntilWaiting(lock, static_cast<std::size_t>(i) + 1);
  }
  lock.release();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(lock.acquire(TurnLock::Clock::now()));  // free again
  lock.release();
}

TEST(TurnLock, AWaiterGivesUpAtItsDeadlineAndLeavesTheQueueAsItWas) {
  TurnLock lock;
  EXPECT_TRUE(lock.acquire(TurnLock::Clock::now() - 1s));  // a past deadline takes a free lock
  EXPECT_FALSE(lock.acquire(TurnLock::Clock::now() - 1s));  // and never waits for a held one
  bool lastGot = false;
  std::thread last([&] {
    lastGot = lock.acquire(std::nullopt);
    lock.release();
  });
  waitUntilWaiting(lock, 1);
  EXPECT_FALSE(lock.acquire(TurnLock::Clock::now() + 20ms));  // queued behind `last`, gave up
  EXPECT_EQ(lock.waiting(), 1u);
  lock.release();
  last.join();
  EXPECT_TRUE(lastGot);
  EXPECT_EQ(lock.waiting(), 0u);
}

TEST(TurnLock, ExcludesUnderHandOversAndGiveUps) {
  TurnLock lock;
  long inside = 0;  // touched only while holding the lock
  long entries = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        // Some waits are so short that they end about when the lock is handed over.
        const auto deadline = (t % 3 == 0) ? std::optional(TurnLock::Clock::now() + std::chrono::microseconds(i % 50))
                                           : std::nullopt;
        if (!lock.acquire(deadline)) continue;
        EXPECT_EQ(inside++, 0);
        ++entries;
        --inside;
        lock.release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_GE(entries, 4 * 400);  // the four threads without a deadline always get in
  EXPECT_TRUE(lock.acquire(TurnLock::Clock::now()));
  lock.release();
}

}  // namespace
