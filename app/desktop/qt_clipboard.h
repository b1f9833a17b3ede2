#pragma once

#include "platform/clipboard.h"

// The clipboard of a QGuiApplication.
class QtClipboard : public Clipboard {
 public:
  void setText(const QString& text) override;
};
