#pragma once

#include <QStringList>
#include <qcoro/qcorotask.h>

// The platform's file-open dialog.
class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // Lets the user choose one file whose extension is one of `extensions` (without the dot).
  // Gives the chosen paths; an empty list when the dialog was cancelled.
  virtual QCoro::Task<QStringList> pickFile(QStringList extensions) = 0;
};
