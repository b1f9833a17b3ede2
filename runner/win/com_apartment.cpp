#include "runner/win/com_apartment.h"

#include <objbase.h>

namespace orlimo::win {

ComApartment::ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}

// Every successful CoInitializeEx, S_FALSE included, is balanced by one CoUninitialize.
ComApartment::~ComApartment() {
  if (SUCCEEDED(result_)) CoUninitialize();
}

}  // namespace orlimo::win
