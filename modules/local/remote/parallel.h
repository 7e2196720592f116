// Bounded fan-out: ForEachBounded(count, bound, work) runs work(i) for every i in [0, count) on
// at most bound threads at once (a bound below 1 counts as 1), and returns when all are done.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace remote {

template <class Work>
void ForEachBounded(size_t count, int bound, Work work) {
  size_t workers = std::min(count, static_cast<size_t>(std::max(bound, 1)));
  if (workers <= 1) {
    for (size_t i = 0; i < count; i++) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; w++)
    threads.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) work(i);
    });
  for (std::thread& t : threads) t.join();
}

}  // namespace remote
