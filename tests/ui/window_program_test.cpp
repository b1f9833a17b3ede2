// The window program itself (orlimo-doduz), started as a real process on an X server of the
// test's own against a stand-in background service: the start-hidden argument, the window's size,
// place and limits as the X server sees them, and one copy per user.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "platform/json_file_settings_store.h"
#include "services/settings_keys.h"
#include "support/event_wait.h"
#include "support/gui_test_main.h"
#include "support/home_page_fixture.h"
#include "support/test_paths.h"

using namespace std::chrono_literals;

namespace {

QString output(const QString& tool, const QStringList& args) {
  QProcess process;
  process.start(tool, args);
  process.waitForFinished(10000);
  return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// The program's top-level windows titled "Orlimo Doduz" (by their class, so that the X client
// leader window Qt makes with the same name does not count), as X window ids.
QStringList mainWindows() {
  QStringList ids;
  const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"Orlimo Doduz\": \\(\"orlimo-doduz\""));
  for (const QString& entry : output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).split('\n')) {
    const auto match = line.match(entry);
    if (match.hasMatch()) ids << match.captured(1);
  }
  return ids;
}

// What xwininfo reports of the program's window; empty when there is none.
QString windowInfo() {
  const QStringList ids = mainWindows();
  return ids.isEmpty() ? QString() : output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), ids.first()});
}

int field(const QString& info, const QString& name) {
  const QRegularExpression pattern(QRegularExpression::escape(name) + QStringLiteral(":\\s*(-?\\d+)"));
  const auto match = pattern.match(info);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool viewable(const QString& info) { return info.contains(QStringLiteral("Map State: IsViewable")); }

}  // namespace

class WindowProgram : public HomePageFixture {
 protected:
  WindowProgram() {
    // The program's own settings folder, with this user's pairing secret already stored.
    JsonFileSettingsStore store(QDir(home.path()).filePath(QStringLiteral("data/orlimo-doduz")));
    store.writeText(settings_keys::kServiceSecret, kSecret);
    // The update check stays on this machine (nothing listens there).
    store.writeText(settings_keys::kUpdateServer, QStringLiteral("http://127.0.0.1:9"));
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(QDir(home.path()).filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  ~WindowProgram() override {
    for (auto& p : programs) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_DATA_HOME", QDir(home.path()).filePath("data"));
    env.insert("XDG_CONFIG_HOME", QDir(home.path()).filePath("config"));
    env.insert("XDG_RUNTIME_DIR", QDir(home.path()).filePath("runtime"));
    env.insert("ORLIMO_SERVICE_URL", fake.baseUrl());
    env.insert("ORLIMO_SERVICE_RESOURCES", resources.path());
    return env;
  }

  QProcess& launch(const QStringList& args, const QProcessEnvironment& env) {
    programs.push_back(std::make_unique<QProcess>());
    QProcess& program = *programs.back();
    program.setProcessEnvironment(env);
    // The console lines are not read: they must never fill a pipe and stall the program.
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(testBinPath(QStringLiteral("orlimo-doduz")), args);
    EXPECT_TRUE(program.waitForStarted(10000));
    return program;
  }
  QProcess& launch(const QStringList& args = {}) { return launch(args, environment()); }

  // The copy started has reached the ready state: it reads the service's auto-connect setting.
  bool reachedReady() {
    return waitUntil([&] { return fake.requestCount(QStringLiteral("/config?setting=auto-connect")) > 0; }, 30s);
  }
  bool showsWindow() {
    return waitUntil([] { return viewable(windowInfo()); }, 30s);
  }
  bool ends(QProcess& program) {
    return waitUntil([&] { return program.state() == QProcess::NotRunning; }, 30s);
  }

  QTemporaryDir home;
  std::vector<std::unique_ptr<QProcess>> programs;
};

TEST_F(WindowProgram, OnlyTheExactHiddenArgumentStartsInTheTray) {
  struct Case {
    QStringList args;
    bool hidden;
  };
  const Case cases[] = {
      {{"--hidden"}, true},
      {{"--something", "--hidden"}, true},
      {{"--HIDDEN"}, false},
      {{"--hidden=1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    fake.clearRequests();
    QProcess& program = launch(c.args);
    ASSERT_TRUE(reachedReady());
    if (c.hidden) {
      EXPECT_FALSE(viewable(windowInfo()));
    } else {
      ASSERT_TRUE(showsWindow());
      // 450 x 700, centred on the 1024 x 768 screen (no window manager: no frame around it).
      const QString info = windowInfo();
      EXPECT_EQ(field(info, "Width"), 450);
      EXPECT_EQ(field(info, "Height"), 700);
      EXPECT_EQ(field(info, "Absolute upper-left X"), (1024 - 450) / 2);
      EXPECT_EQ(field(info, "Absolute upper-left Y"), (768 - 700) / 2);
    }
    program.kill();
    ASSERT_TRUE(ends(program));
  }
}

TEST_F(WindowProgram, TheWindowCannotShrinkBelow400By400) {
  launch();
  ASSERT_TRUE(showsWindow());
  const QString hints = output("xprop", {"-id", mainWindows().first(), "WM_NORMAL_HINTS"});
  EXPECT_TRUE(hints.contains("program specified minimum size: 400 by 400")) << hints.toStdString();
  EXPECT_FALSE(hints.contains("maximum size")) << hints.toStdString();
}

TEST_F(WindowProgram, ASecondStartShowsTheFirstCopysWindowAndEnds) {
  launch({"--hidden"});
  ASSERT_TRUE(reachedReady());
  EXPECT_FALSE(viewable(windowInfo()));
  ASSERT_GE(fake.requestCount(QStringLiteral("/version")), 1);  // what a new client's check asks

  for (const QStringList& args : {QStringList{}, QStringList{"--hidden"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    fake.clearRequests();
    QProcess& second = launch(args);
    ASSERT_TRUE(ends(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(showsWindow());
    // The second copy made no service client of its own: a client's start-up check asks for the
    // service's version (the running copy's status poll may go on meanwhile).
    EXPECT_EQ(fake.requestCount(QStringLiteral("/version")), 0);
  }
  EXPECT_EQ(mainWindows().size(), 1);
}

TEST_F(WindowProgram, AKilledCopyDoesNotBlockTheNextStart) {
  QProcess& first = launch({"--hidden"});
  ASSERT_TRUE(reachedReady());
  first.kill();
  ASSERT_TRUE(ends(first));
  ASSERT_TRUE(QFile::exists(QDir(home.path()).filePath("runtime/orlimo-doduz.instance")));

  launch();
  EXPECT_TRUE(showsWindow());
}

TEST_F(WindowProgram, AnotherUsersCopyIsAnotherApp) {
  launch({"--hidden"});
  ASSERT_TRUE(reachedReady());
  // Another user has another runtime folder.
  QTemporaryDir otherRuntime;
  QProcessEnvironment other = environment();
  other.insert("XDG_RUNTIME_DIR", otherRuntime.path());
  fake.clearRequests();
  QProcess& second = launch({}, other);
  EXPECT_TRUE(reachedReady());
  EXPECT_EQ(second.state(), QProcess::Running);
}

// The QR scan page's camera and barcode decoder are a library beside the program that only the
// first scan loads: a window that is up and ready has none of it, nor Qt Multimedia, mapped.
TEST_F(WindowProgram, TheCameraLibraryIsLeftForTheFirstScan) {
  QProcess& program = launch();
  ASSERT_TRUE(showsWindow());
  ASSERT_TRUE(reachedReady());
  QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QString mapped = QString::fromUtf8(maps.readAll());
  for (const char* library : {"liborlimo_qr_camera", "libQt6Multimedia", "libZXing"}) {
    EXPECT_FALSE(mapped.contains(QLatin1String(library))) << library;
  }
  EXPECT_TRUE(QFile::exists(testBinPath(QStringLiteral("liborlimo_qr_camera.so"))));
}

TEST_F(WindowProgram, WithoutADisplayItSaysHowToRunIt) {
  QProcessEnvironment env = environment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(testBinPath(QStringLiteral("orlimo-doduz")), {});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).contains("xvfb-run"));
}

int main(int argc, char** argv) {
  return runGuiTests(argc, argv);
}
