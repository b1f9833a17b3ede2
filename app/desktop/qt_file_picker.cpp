#include "desktop/qt_file_picker.h"

#include <QGuiApplication>
#include <QWindow>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace {

// "Configuration files (*.yaml *.yml *.json)" for {"yaml", "yml", "json"}.
QString nameFilterFor(const QStringList& extensions) {
  QStringList patterns;
  for (const QString& extension : extensions) patterns.append(QStringLiteral("*.") + extension);
  return QStringLiteral("Configuration files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

}  // namespace

QtFilePicker::~QtFilePicker() {
  for (const QPointer<QFileDialog>& dialog : std::exchange(open_, {})) {
    if (!dialog) continue;
    dialog->reject();  // the waiting pick ends with no file on the next pass of the event loop
  }
}

QCoro::Task<QStringList> QtFilePicker::pickFile(QStringList extensions) {
  // Owned by this frame, which resumes (queued, outside the dialog's own signal) when the dialog
  // finishes, however it finishes.
  auto dialog = std::make_unique<QFileDialog>();
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (!extensions.isEmpty()) dialog->setNameFilter(nameFilterFor(extensions));
  // No title of the app's own: the system's dialog keeps its usual one.
  dialog->setWindowModality(Qt::WindowModal);
  dialog->winId();
  if (QWindow* parent = QGuiApplication::focusWindow(); parent && dialog->windowHandle()) {
    dialog->windowHandle()->setTransientParent(parent);
  }
  open_.removeAll(nullptr);  // the dialogs of finished picks
  open_.append(dialog.get());
  dialog->open();
  // The picker may be gone when this resumes: nothing of it is touched from here on.
  const int result = co_await qCoro(dialog.get(), &QFileDialog::finished);
  co_return result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
}
