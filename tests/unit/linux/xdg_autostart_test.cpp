// The freedesktop autostart entry that starts the app at logon.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/linux/xdg_autostart.h"

TEST(XdgAutostart, ExecLineQuotesAndEscapesAsDesktopEntriesRequire) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/opt/orlimo/orlimo-doduz", R"("/opt/orlimo/orlimo-doduz" --hidden)"},
      {"/home/a b/orlimo-doduz", R"("/home/a b/orlimo-doduz" --hidden)"},
      {"/home/x$y/`z`/\"q\"", R"("/home/x\\$y/\\`z\\`/\\"q\\"" --hidden)"},
      {"/back\\slash/100%", R"("/back\\\\slash/100%%" --hidden)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(XdgAutostart::execLine(QString::fromUtf8(c.path), {"--hidden"}).toStdString(), c.exec);
  }
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
  QTemporaryDir dir;
  // The entry directory lies inside the temporary directory, so the test's files are removed with
  // it.
  XdgAutostart autostart(dir.filePath("autostart"));
  // Calling enable before setup throws std::logic_error.
  EXPECT_THROW(autostart.enable(), std::logic_error);  // not set up yet

  autostart.setup("Orlimo Doduz", "/opt/orlimo/orlimo-doduz", {"--hidden"});
  EXPECT_FALSE(autostart.isEnabled());
  // Calling disable when there is no entry must not throw.
  autostart.disable();  // nothing to remove is fine
  autostart.enable();
  EXPECT_TRUE(autostart.isEnabled());
  // The file is named after the executable's base name, not after the display name.
  EXPECT_EQ(autostart.entryPath(), dir.filePath("autostart/orlimo-doduz.desktop"));

  QFile entry(autostart.entryPath());
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(text.contains("\nType=Application\n"));
  EXPECT_TRUE(text.contains("\nName=Orlimo Doduz\n"));
  // Each key is matched between newlines, so it must stand as a whole line of its own.
  EXPECT_TRUE(text.contains("\nExec=\"/opt/orlimo/orlimo-doduz\" --hidden\n"));

  autostart.disable();
  EXPECT_FALSE(autostart.isEnabled());
  // The file itself is checked on disk, not only through isEnabled.
  EXPECT_FALSE(QFile::exists(dir.filePath("autostart/orlimo-doduz.desktop")));
}
