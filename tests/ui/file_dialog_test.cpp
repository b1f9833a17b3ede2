// The system's file-open dialog as the import opens it, on an X server of the test's own (Qt's own
// dialog there, no desktop providing one): one existing file, filtered to the configuration
// extensions, no title of the app's own; cancelling gives no file, choosing gives its path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/qt_file_picker.h"
#include "services/config_service.h"
#include "support/event_wait.h"
#include "support/gui_test_main.h"
#include "support/qt_printing.h"

namespace {

QFileDialog* openDialog() {
  QFileDialog* found = nullptr;
  waitUntil([&found] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) found = dialog;
    }
    return found != nullptr;
  });
  return found;
}

struct Picked {
  bool done = false;
  QString text;
  QString error;
};

QCoro::Task<void> upload(FilePicker* picker, Picked* picked) {
  try {
    picked->text = co_await ConfigService::uploadConfigFile(*picker);
  } catch (const std::exception& e) {
    picked->error = QString::fromUtf8(e.what());
  }
  picked->done = true;
}

}  // namespace

TEST(FileDialog, OpensForOneConfigurationFileAndCancelsWithNoFile) {
  QtFilePicker picker;
  Picked picked;
  QCoro::Task<void> task = upload(&picker, &picked);
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"Configuration files (*.yaml *.yml *.json)"});
  EXPECT_FALSE(dialog->windowTitle().contains("Orlimo"));
  EXPECT_FALSE(picked.done);

  QTest::keyClick(dialog, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return picked.done; }));
  EXPECT_EQ(picked.error, "Exception: File upload cancelled");
}

TEST(FileDialog, TheChosenFileIsRead) {
  QTemporaryDir folder;
  const QString path = folder.filePath("device.yml");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("lighthouse:\n  hosts: ['10.42.0.1']\n");
  file.close();

  QtFilePicker picker;
  Picked picked;
  QCoro::Task<void> task = upload(&picker, &picked);
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->selectFile(path);
  static_cast<QDialog*>(dialog)->accept();  // the Open button
  ASSERT_TRUE(waitUntil([&] { return picked.done; }));
  EXPECT_EQ(picked.error, "");
  EXPECT_EQ(picked.text, "lighthouse:\n  hosts: ['10.42.0.1']\n");
}

int main(int argc, char** argv) {
  return runGuiTests(argc, argv);
}
