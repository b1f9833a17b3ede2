#pragma once

#include <functional>

// One running copy of the app per user. A later start hands its wish to see the window to the
// copy that runs and ends.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  // True: this is the first copy; from now on each later start calls `onShowRequested` (on the
  // UI thread). False: another copy runs and has been asked to show its window; this one should
  // end without starting anything.
  virtual bool claim(std::function<void()> onShowRequested) = 0;
};
