// TUpdateThrottle: lets the window redraw its run display about 30 times a second, however fast
// the frames come. Drawing the gauges and handling pending events after every one of many small
// frames cost more than cutting them.
#pragma once

#include <chrono>
#include <functional>

class TUpdateThrottle {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds Interval{33};

  // `now` tells the time; tests give their own clock.
  explicit TUpdateThrottle(TClock now = std::chrono::steady_clock::now) : FNow(std::move(now)) {}

  // True at the first call after Reset, and then when Interval has passed since the last true.
  bool Due();
  // The next Due is true: a new run's first frames are shown at once.
  void Reset() { FStarted = false; }

 private:
  TClock FNow;
  bool FStarted = false;
  std::chrono::steady_clock::time_point FLast{};
};
