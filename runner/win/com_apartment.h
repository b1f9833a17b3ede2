#pragma once

#include <windows.h>

namespace orlimo::win {

// COM for the calling thread as a single-threaded apartment, for the lifetime of this object (the
// main thread, which owns the window and the message loop).
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  bool Initialised() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

}  // namespace orlimo::win
