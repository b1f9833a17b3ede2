#pragma once

#include <QStringList>

#include "log_callback.h"

// Collects the lines a step hands to its log callback.
struct LogLines {
  QStringList lines;
  LogCallback callback() {
    return [this](const QString& line) { lines.append(line); };
  }
  bool has(const QString& line) const { return lines.contains(line); }
  // Lines that start with prefix.
  QStringList starting(const QString& prefix) const {
    QStringList found;
    for (const QString& line : lines) {
      if (line.startsWith(prefix)) found.append(line);
    }
    return found;
  }
};
