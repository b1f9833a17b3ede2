// Log lines are cut to 8 KiB with an ellipsis as they arrive, in the service log, the app log and
// the merged view alike, so that no later step (merging, filtering, drawing) sees a longer one.
#include <gtest/gtest.h>

#include "console.h"
#include "pages/logs/home_logs.h"
#include "pages/logs/log_line_bound.h"
#include "support/qt_printing.h"

namespace {

constexpr qsizetype kBound = 8 * 1024;
const QString kEllipsis = QStringLiteral("…");

QString serviceLine(const QString& message) {
  return QStringLiteral("time=\"2026-12-15T10:00:00Z\" level=info msg=\"%1\"").arg(message);
}

}  // namespace

TEST(LogLineBound, AHugeServiceLineIsCutWhenItArrivesAndARefetchChangesNothing) {
  console::setOutput(nullptr);
  HomeLogs logs;
  const QString huge = serviceLine(QString(7.5 * 1024 * 1024, u'x'));
  const QStringList fetched{serviceLine("before"), huge, serviceLine("after")};
  ASSERT_TRUE(logs.updateServiceLog(fetched).changed);

  const QStringList& held = logs.serviceLines();
  ASSERT_EQ(held.size(), 3);
  EXPECT_EQ(held[0], fetched[0]);
  EXPECT_EQ(held[2], fetched[2]);
  EXPECT_EQ(held[1].size(), kBound);
  EXPECT_TRUE(held[1].endsWith(kEllipsis));
  EXPECT_EQ(held[1].chopped(1), huge.left(kBound - 1));
  // The merged view the Logs tab shows holds the cut line, still ordered by its time field.
  EXPECT_EQ(logs.combinedLines(), held);

  // The same log fetched again, and the log grown by a line: the long line is not read as a
  // change, and the held lines are kept.
  EXPECT_FALSE(logs.updateServiceLog(fetched).changed);
  const HomeLogs::ServiceLogChange grown = logs.updateServiceLog(QStringList(fetched) << serviceLine("later"));
  EXPECT_TRUE(grown.changed);
  EXPECT_FALSE(grown.replaced);
  EXPECT_EQ(logs.serviceLines().size(), 4);
}

TEST(LogLineBound, LinesUpToTheBoundStayWholeAndACutNeverSplitsACharacter) {
  struct Case {
    const char* what;
    QString line;
    QString expected;
  };
  const QString exact(kBound, u'a');
  // A character outside the Basic Multilingual Plane (two UTF-16 units) across the cut.
  const QString emoji = QStringLiteral("\U0001F600");
  const QString straddling = QString(kBound - 2, u'a') + emoji + QStringLiteral("tail");
  const Case cases[] = {
      {"empty", QString(), QString()},
      {"at the bound", exact, exact},
      {"one past the bound", exact + u'b', QString(kBound - 1, u'a') + kEllipsis},
      {"a pair across the cut", straddling, QString(kBound - 2, u'a') + kEllipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(log_lines::bounded(c.line), c.expected);
  }
}

TEST(LogLineBound, TheAppsOwnLinesAreCutToo) {
  console::setOutput(nullptr);
  HomeLogs logs;
  logs.addLog(QString(100'000, u'y'));
  ASSERT_EQ(logs.appLines().size(), 1);
  EXPECT_EQ(logs.appLines()[0].size(), kBound);
  EXPECT_TRUE(logs.appLines()[0].startsWith(u'['));
  EXPECT_TRUE(logs.appLines()[0].endsWith(kEllipsis));
  EXPECT_EQ(logs.combinedLines(), logs.appLines());
}
