/*
 * Abstract interface for writing text to the system clipboard.
 */
#pragma once

#include <QString>

// The system clipboard.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setText(const QString& text) = 0;
};
