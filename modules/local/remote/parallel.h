// Bounded fan-out: ForEachBounded(count, bound, work) runs work(i) for every i in [0, count) on
// at most bound threads at once (a bound below 1 counts as 1), and returns when all are done.
// The worker threads belong to the call: they are made for it and joined before it returns.
// This is the primitive under the fleet's one fan-out over machines (fleet.h FanOut), which
// every line's steps, looks and pours go through; only the fleet's closing of its masters
// uses it directly. work(i) must touch only what belongs to index i, or what is guarded.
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
  std::vector<std::jthread> threads;  // joined when the vector goes, before the call returns
  for (size_t w = 0; w < workers; w++)
    threads.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) work(i);
    });
}

}  // namespace remote
