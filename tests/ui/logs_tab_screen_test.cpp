// The Logs tab on screen: lines in their level colours, the filter and count, the empty view,
// refresh and copy all through the home page, on an X server of the test's own.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "support/event_wait.h"
#include "support/fake_home_controller.h"
#include "support/gui_test_main.h"
#include "support/qml_screen.h"

namespace {

// Counts a colour as red when its red channel is above 200 and both green and blue are below 140.
// For example, (220, 60, 60) passes, but (220, 150, 60) fails on green. The level-colour test
// takes any such pixel as proof that a red-range colour reached the screen.
bool isReddish(QColor c) { return c.red() > 200 && c.green() < 140 && c.blue() < 140; }

}  // namespace

class LogsTabScreen : public testing::Test {
 protected:
  // Marks start-up as initialised and calls update() before any test builds a QmlScreen, so each
  // screen loads from an already-initialised controller.
  LogsTabScreen() {
    controller.startup.isInitialized = true;
    controller.update();
  }
  FakeHomeController controller;
};

TEST_F(LogsTabScreen, ShowsTheEmptyViewAndAsksForLogs) {
  QmlScreen screen(&controller);
  screen.click(screen.find("logsTabButton"));
  ASSERT_TRUE(waitUntil([&] { return screen.shows("logsEmptyView"); }));
  EXPECT_EQ(screen.find("logCount")->property("text").toString(), "0 / 0 lines");
  // Waits for running transitions to finish so the screenshot shows the final view.
  screen.settle();
  screen.screenshot("logs-empty");
  screen.click(screen.find("logRefreshButton"));
  // The refresh button only records "refreshLogs" on the fake controller, so the log stays empty
  // and copy-all still has nothing to copy.
  EXPECT_TRUE(controller.actions.contains("refreshLogs"));
  screen.click(screen.find("logCopyAllButton"));
  ASSERT_TRUE(waitUntil([&] { return screen.find("snackBarText")->property("text") == "No logs to copy"; }));
}

TEST_F(LogsTabScreen, DrawsLinesInTheirLevelColours) {
  QStringList lines;
  const char* const levels[] = {"info", "warning", "error", "debug"};
  for (int n = 0; n < 40; ++n)
    lines << QStringLiteral("time=\"2026-12-15T09:%1:00Z\" level=%2 msg=\"Handshake message sent\" vpnIp=10.42.0.%3")
                 .arg(n, 2, 10, QChar('0'))
                 .arg(QLatin1String(levels[n % 4]))
                 .arg(n + 2);
  controller.logs.updateServiceLog(lines);
  QmlScreen screen(&controller);
  screen.click(screen.find("logsTabButton"));
  ASSERT_TRUE(waitUntil([&] { return screen.shows("logList"); }));
  // The count reads shown lines over total lines: 30 of the 40 lines are in view under the tab's
  // starting filter.
  EXPECT_EQ(screen.find("logCount")->property("text").toString(), "30 / 40 lines");
  screen.settle();
  const QImage frame = screen.screenshot("logs-lines");
  bool anyRed = false;
  // Samples every second pixel in both directions, a quarter of the frame, and stops at the first
  // reddish one.
  for (int y = 0; y < frame.height() && !anyRed; y += 2)
    for (int x = 0; x < frame.width() && !anyRed; x += 2) anyRed = isReddish(frame.pixelColor(x, y));
  EXPECT_TRUE(anyRed);

  QQuickItem* field = screen.find("logSearchField");
  // Sets the text directly instead of typing it. No line contains this text, so the no-match view
  // and the clear button appear.
  field->setProperty("text", "no such text");
  ASSERT_TRUE(waitUntil([&] { return screen.shows("logsNoMatchView"); }));
  EXPECT_TRUE(screen.shows("logSearchClear"));
  screen.settle();
  screen.screenshot("logs-no-match");
}

// A fresh list starts at the oldest line; lines arriving later do not move the view.
TEST_F(LogsTabScreen, NewLinesDoNotMoveTheView) {
  QStringList lines;
  // 200 lines are enough for the list to scroll, so an offset of 300 can be set.
  for (int n = 0; n < 200; ++n) lines << QStringLiteral("level=info msg=\"line %1\"").arg(n);
  controller.logs.updateServiceLog(lines);
  QmlScreen screen(&controller);
  screen.click(screen.find("logsTabButton"));
  ASSERT_TRUE(waitUntil([&] { return screen.shows("logList"); }));
  QQuickItem* list = screen.find("logList");
  // contentY equal to originY means the list sits at its first, oldest line.
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), list->property("originY").toDouble());
  list->setProperty("contentY", list->property("originY").toDouble() + 300);
  screen.settle();
  // Reads the offset only after settling, so it is the value the list actually kept.
  const double before = list->property("contentY").toDouble();
  for (int n = 200; n < 260; ++n) lines << QStringLiteral("level=info msg=\"line %1\"").arg(n);
  // updateServiceLog gets the whole 260-line list, not just the 60 new lines.
  controller.logs.updateServiceLog(lines);
  screen.settle();
  EXPECT_EQ(screen.find("logCount")->property("text").toString(), "260 / 260 lines");
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), before);
}

int main(int argc, char** argv) { return runGuiTests(argc, argv); }
