/*
 * Exercises a channel with copyable senders and one receiver, in single-threaded sequences and one
 * run with four sending threads. Closing hangs on the life of the senders: values queued before
 * the last one goes are still delivered, and after them try_recv gives Closed and recv gives
 * nullopt.
 */
#include "util/channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace talvane {
namespace {

TEST(Channel, ClosesWhenTheLastSenderGoesAfterDraining) {
  auto [tx, rx] = channel<int>();
  {
    Sender<int> second = tx;
    tx.send(1);
    second.send(2);
    tx.reset();
    EXPECT_EQ(rx.try_recv().first, TryRecv::Value);
    EXPECT_EQ(rx.try_recv().first, TryRecv::Value);
    EXPECT_EQ(rx.try_recv().first, TryRecv::Empty);  // `second` still holds it open
  }
  EXPECT_EQ(rx.try_recv().first, TryRecv::Closed);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, QueuedValuesOutliveTheSenders) {
  auto [tx, rx] = channel<std::string>();
  tx.send("a");
  tx.send("b");
  tx.reset();
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(rx.recv(), "b");
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = channel<int>();
  EXPECT_TRUE(tx.send(1));
  rx.close();
  EXPECT_FALSE(tx.send(2));
}

TEST(Channel, ManySendersOneReceiverKeepEachSendersOrder) {
  auto [tx, rx] = channel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, s = tx] {
      for (int i = 0; i < 1000; ++i) s.send({t, i});
    });
  // The threads hold their own copies, so this one must go too: otherwise recv would keep waiting
  // after the last value and the loop below would not end.
  tx.reset();
  std::vector<int> next(4, 0);
  int total = 0;
  while (auto v = rx.recv()) {
    // Values of different threads may interleave, but each thread's own must arrive as 0, 1, 2 and
    // so on.
    EXPECT_EQ(v->second, next[v->first]++);
    ++total;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(total, 4000);
}

TEST(Channel, RecvForTimesOutOnAnOpenEmptyChannel) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(1)), std::nullopt);
  tx.send(5);
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(1)), 5);
}

}  // namespace
}  // namespace talvane
