#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

// Collects what the code under test prints to standard output while the object lives.
class ConsoleCapture {
 public:
  ConsoleCapture() { testing::internal::CaptureStdout(); }
  ~ConsoleCapture() {
    if (!taken_) testing::internal::GetCapturedStdout();
  }
  // The printed lines; ends the capture.
  QStringList lines() {
    taken_ = true;
    return QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n', Qt::SkipEmptyParts);
  }

 private:
  bool taken_ = false;
};
