#pragma once

#include <QString>
#include <exception>

// The text of an error as the app logs and shows it: ServiceFailure's reads "Exception: ...",
// ServiceRequestError's names its code and its message.
inline QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}
