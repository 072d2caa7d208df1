// Work shared out over threads: the per-pixel loops of making a master and of preparing a
// calibration, which run once a capture before its first frame can be cut.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// Runs work(part, begin, end) over [0, count) cut into up to `parts` stretches, each on a thread
// of its own but the first, which runs on this one. The first exception is thrown on.
template <typename TWork>
void ForEachPart(int parts, std::size_t count, const TWork& work) {
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(parts, 1)), count);
  if (n <= 1) {
    work(0, 0, count);
    return;
  }
  std::vector<std::exception_ptr> errors(n);
  std::vector<std::thread> threads;
  const auto run = [&](std::size_t part) {
    try {
      work(static_cast<int>(part), part * count / n, (part + 1) * count / n);
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  for (std::size_t part = 1; part < n; ++part) threads.emplace_back(run, part);
  run(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}
