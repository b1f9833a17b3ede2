#pragma once

#include <QFileDialog>
#include <QList>
#include <QPointer>

#include "platform/file_picker.h"

// The system's file-open dialog through QFileDialog: the native dialog on Windows and macOS, the
// desktop's own (portal, GTK, KDE) on Linux where the platform theme provides one, Qt's widget
// dialog otherwise. Opened without a nested event loop (QFileDialog::open, awaited); window-modal
// over the window that has the focus. Dialogs still open when the picker goes are cancelled.
class QtFilePicker : public FilePicker {
 public:
  QtFilePicker() = default;
  ~QtFilePicker() override;

  QCoro::Task<QStringList> pickFile(QStringList extensions) override;

 private:
  QList<QPointer<QFileDialog>> open_;
};
