// The Logs tab's filtered view: the level and search filters, the count line, copy all, the
// drawn runs of a line, and rows that follow the log as lines come and go.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringListModel>
#include <random>

#include "pages/logs/combined_log_model.h"
#include "pages/logs/service_log.h"
#include "support/home_page_fixture.h"
#include "support/qt_printing.h"
#include "widgets/log_line_style.h"
#include "widgets/logs_tab_state.h"

namespace {

using Level = LogsTabState::LogLevel;
using StyleRun = log_line_style::Run;

const QString kDebug = QStringLiteral("time=\"2026-12-15T09:00:00Z\" level=debug msg=\"handshake sent\"");
const QString kInfo = QStringLiteral("time=\"2026-12-15T09:00:01Z\" level=info msg=\"Tunnel up\"");
const QString kWarn = QStringLiteral("time=\"2026-12-15T09:00:02Z\" level=warning msg=\"slow relay\"");
const QString kError = QStringLiteral("time=\"2026-12-15T09:00:03Z\" level=error msg=\"ERROR reaching host\"");
const QString kBoth = QStringLiteral("level=debug level=info msg=\"both markers\"");
const QString kUpper = QStringLiteral("LEVEL=INFO msg=\"upper case marker\"");
const QString kApp = QStringLiteral("[09:00:04] Connected to the service");

QStringList shownLines(const LogsTabState& state) {
  QStringList lines;
  for (int row = 0; row < state.rowCount(); ++row) lines.append(state.data(state.index(row), Qt::DisplayRole).toString());
  return lines;
}

// A log whose lines are inserted and removed anywhere, with their text, as row signals.
class EditableLog : public QAbstractListModel {
 public:
  int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(lines_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::DisplayRole ? QVariant(lines_.at(index.row())) : QVariant();
  }
  void insert(int at, const QStringList& lines) {
    beginInsertRows({}, at, at + static_cast<int>(lines.size()) - 1);
    for (qsizetype i = 0; i < lines.size(); ++i) lines_.insert(at + i, lines[i]);
    endInsertRows();
  }
  void remove(int first, int count) {
    beginRemoveRows({}, first, first + count - 1);
    lines_.remove(first, count);
    endRemoveRows();
  }

 private:
  QStringList lines_;
};

struct LogsTab : ::testing::Test {
  LogsTab() : state(clipboard, {}) { state.setLogs(&log); }
  void setLines(const QStringList& lines) { log.setStringList(lines); }

  QStringListModel log;
  FakeClipboard clipboard;
  LogsTabState state;
};

}  // namespace

struct FilterCase {
  const char* name;
  Level level;
  QString query;
  QStringList shown;
  QString count;
};

TEST_F(LogsTab, FiltersByLevelAndSearchInTheLogsOrder) {
  setLines({kDebug, kInfo, kWarn, kError, kBoth, kUpper, kApp});
  const std::vector<FilterCase> cases = {
      {"debug shows every line, the count only the total", Level::Debug, "", {kDebug, kInfo, kWarn, kError, kBoth, kUpper, kApp}, "7 lines"},
      {"info hides debug, unmarked and a line with both debug and info", Level::Info, "", {kInfo, kWarn, kError, kUpper}, "4 / 7 lines"},
      {"warn", Level::Warn, "", {kWarn, kError}, "2 / 7 lines"},
      {"error", Level::Error, "", {kError}, "1 / 7 lines"},
      {"search in any case", Level::Debug, "ERROR", {kError}, "1 / 7 lines"},
      {"search is not trimmed", Level::Debug, " up", {kInfo}, "1 / 7 lines"},
      {"search and level together", Level::Info, "msg=\"", {kInfo, kWarn, kError, kUpper}, "4 / 7 lines"},
      {"nothing matches", Level::Error, "tunnel", {}, "0 / 7 lines"},
      {"app line under debug", Level::Debug, "connected", {kApp}, "1 / 7 lines"},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    state.setSearchQuery(c.query);
    state.setSelectedLevel(c.level);
    EXPECT_EQ(shownLines(state), c.shown);
    EXPECT_EQ(state.countText(), c.count);
    EXPECT_EQ(state.hasNoMatch(), c.shown.isEmpty());
    EXPECT_FALSE(state.isEmpty());
  }
}

// Typing narrows only the lines still shown; deleting a character or changing the level must
// bring the others back.
TEST_F(LogsTab, NarrowingAndWideningGiveWhatAFreshFilterGives) {
  setLines({kDebug, kInfo, kWarn, kError, kBoth, kUpper, kApp});
  const std::vector<std::pair<Level, QString>> steps = {
      {Level::Debug, "t"}, {Level::Debug, "tu"}, {Level::Debug, "t"}, {Level::Info, "t"}, {Level::Warn, "t"},
      {Level::Error, "t"}, {Level::Warn, "t"}, {Level::Info, ""}, {Level::Warn, ""}, {Level::Debug, "level=d"},
      {Level::Warn, "level=d"}, {Level::Info, "level=d"}};
  for (const auto& [level, query] : steps) {
    state.setSelectedLevel(level);
    state.setSearchQuery(query);
    LogsTabState fresh(clipboard, {});
    fresh.setSelectedLevel(level);
    fresh.setSearchQuery(query);
    fresh.setLogs(&log);
    EXPECT_EQ(shownLines(state), shownLines(fresh)) << LogsTabState::levelName(level).toStdString() << " " << query.toStdString();
  }
}

TEST_F(LogsTab, StartsAtInfoWithAnEmptySearch) {
  EXPECT_EQ(state.selectedLevel(), Level::Info);
  EXPECT_EQ(state.selectedLevelName(), "Info");
  EXPECT_EQ(state.searchQuery(), "");
  EXPECT_TRUE(state.isEmpty());
  EXPECT_FALSE(state.hasNoMatch());
  EXPECT_EQ(state.countText(), "0 / 0 lines");
  state.setSelectedLevel(Level::Debug);
  EXPECT_EQ(state.countText(), "0 lines");
}

TEST_F(LogsTab, CopiesEveryLineEvenUnderAFilter) {
  QSignalSpy messages(&state, &LogsTabState::snackBar);
  state.copyAllLogs();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "No logs to copy");
  EXPECT_EQ(messages[0][1].toInt(), 2000);
  EXPECT_EQ(clipboard.text, "");

  setLines({kDebug, kInfo, kApp});
  state.setSelectedLevel(Level::Error);
  state.copyAllLogs();
  EXPECT_EQ(clipboard.text, kDebug + "\n" + kInfo + "\n" + kApp);
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[1][0].toString(), "Copied 3 log lines to clipboard");
  EXPECT_EQ(messages[1][1].toInt(), 2000);
}

TEST_F(LogsTab, RefreshAsksTheController) {
  QSignalSpy asked(&state, &LogsTabState::refreshRequested);
  state.refresh();
  EXPECT_EQ(asked.size(), 1);
}

// New and dropped lines change only their own rows, so that a list view keeps its place; the
// rows are always those a fresh filter of the log gives.
TEST_F(LogsTab, FollowsLinesAddedAndDroppedRowByRow) {
  EditableLog log;
  log.insert(0, {kInfo, kDebug, kWarn});
  state.setLogs(&log);
  QSignalSpy resets(&state, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&state, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&state, &QAbstractItemModel::rowsRemoved);
  const QStringList pool = {kDebug, kInfo, kWarn, kError, kBoth, kUpper, kApp};
  std::mt19937 random(1215);
  for (int step = 0; step < 300; ++step) {
    const int rows = log.rowCount();
    if (rows > 0 && random() % 3 == 0) {
      const int first = static_cast<int>(random() % static_cast<unsigned>(rows));
      // Up to a dozen rows at once, as the merged log drops its old lines in one batch.
      const int count = 1 + static_cast<int>(random() % static_cast<unsigned>(std::min(12, rows - first)));
      log.remove(first, count);
    } else {
      const int at = static_cast<int>(random() % static_cast<unsigned>(rows + 1));
      const int count = 1 + static_cast<int>(random() % 4);
      QStringList lines;
      for (int i = 0; i < count; ++i) lines.append(pool[static_cast<int>(random() % pool.size())]);
      log.insert(at, lines);
    }
    LogsTabState fresh(clipboard, {});
    fresh.setLogs(&log);
    ASSERT_EQ(shownLines(state), shownLines(fresh)) << "step " << step;
    ASSERT_EQ(state.totalCount(), log.rowCount());
  }
  EXPECT_EQ(resets.size(), 0);
  EXPECT_GT(inserted.size(), 0);
  EXPECT_GT(removed.size(), 0);
}

// A long log is searched in spans on several threads: lines at the ends of the spans, the first
// and the last line included, are found as any other, in the log's order.
TEST_F(LogsTab, ASearchOverALongLogFindsEveryMatchInOrder) {
  QStringList lines;
  QStringList expected;
  for (int n = 0; n < 40'000; ++n) {
    const bool match = n % 4'096 == 0 || n % 4'096 == 4'095 || n == 39'999;
    lines.append(QStringLiteral("level=info msg=\"line %1%2\"").arg(n).arg(match ? QStringLiteral(" Needle") : QString()));
    if (match) expected.append(lines.back());
  }
  setLines(lines);
  state.setSearchQuery(QStringLiteral("needle"));
  EXPECT_EQ(shownLines(state), expected);
  // A shorter query searches the whole log again.
  state.setSearchQuery(QStringLiteral("needl"));
  EXPECT_EQ(shownLines(state), expected);
}

TEST(LogsTabOverTheCombinedLog, AppendedLinesAreInsertedWithoutAReset) {
  CombinedLogModel log;
  FakeClipboard clipboard;
  LogsTabState state(clipboard, {});
  state.setSelectedLevel(Level::Debug);
  log.append(CombinedLogModel::Source::service, {kDebug, kInfo});
  state.setLogs(&log);
  QSignalSpy resets(&state, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&state, &QAbstractItemModel::rowsInserted);
  log.append(CombinedLogModel::Source::service, {kWarn, kError});
  EXPECT_EQ(resets.size(), 0);
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 2);
  EXPECT_EQ(inserted[0][2].toInt(), 3);
  EXPECT_EQ(shownLines(state), QStringList({kDebug, kInfo, kWarn, kError}));
}

// Old lines dropped from the merged log leave it in one removal; the other list's lines that lay
// among them come back in one insertion. The tab follows both without a reset.
TEST(LogsTabOverTheCombinedLog, DroppedOldLinesGoInOneBatchAndTheTabFollows) {
  const QDate today = QDate::currentDate();
  const auto serviceLine = [&](int minute, const char* level) {
    return QStringLiteral("time=\"%1\" level=%2 msg=\"minute %3\"")
        .arg(QDateTime(today, QTime(9, minute)).toString(Qt::ISODate), QLatin1String(level))
        .arg(minute);
  };
  CombinedLogModel log;
  FakeClipboard clipboard;
  LogsTabState state(clipboard, {});
  state.setSelectedLevel(Level::Info);
  QStringList service;
  for (int minute = 0; minute < 10; ++minute) service.append(serviceLine(minute, minute % 3 == 0 ? "debug" : "info"));
  log.append(CombinedLogModel::Source::service, service);
  // App lines between the service lines of minutes 2 and 3, and 5 and 6.
  log.append(CombinedLogModel::Source::app, {service_log::appLogLine(QTime(9, 2, 30), QStringLiteral("info: first")),
                                             service_log::appLogLine(QTime(9, 5, 30), QStringLiteral("info: second"))});
  state.setLogs(&log);
  QSignalSpy logRemovals(&log, &QAbstractItemModel::rowsRemoved);
  QSignalSpy logInsertions(&log, &QAbstractItemModel::rowsInserted);
  QSignalSpy resets(&state, &QAbstractItemModel::modelReset);
  const auto matchesAFreshFilter = [&] {
    LogsTabState fresh(clipboard, {});
    fresh.setSelectedLevel(Level::Info);
    fresh.setLogs(&log);
    return shownLines(state) == shownLines(fresh) && state.totalCount() == log.rowCount();
  };

  // The first three service lines lie together at the head.
  log.removeOldest(CombinedLogModel::Source::service, 3);
  EXPECT_EQ(logRemovals.size(), 1);
  EXPECT_EQ(logInsertions.size(), 0);
  EXPECT_TRUE(matchesAFreshFilter());
  // The next four have an app line among them.
  log.removeOldest(CombinedLogModel::Source::service, 4);
  EXPECT_EQ(logRemovals.size(), 2);
  EXPECT_EQ(logInsertions.size(), 1);
  EXPECT_TRUE(matchesAFreshFilter());
  EXPECT_EQ(log.lines().mid(0, 2), (QStringList{service_log::appLogLine(QTime(9, 2, 30), QStringLiteral("info: first")),
                                                 service_log::appLogLine(QTime(9, 5, 30), QStringLiteral("info: second"))}));
  EXPECT_EQ(resets.size(), 0);
}

// The merged log folds its lines and reads their markers as they arrive, and the tab uses those
// copies: every filter must give what it gives over a plain list of the same lines, whichever way
// the lines came in (appended, a list replaced, re-placed at the head after a drop, rebuilt).
TEST(LogsTabOverTheCombinedLog, FiltersAsOverAPlainListOfTheSameLines) {
  CombinedLogModel log;
  FakeClipboard clipboard;
  LogsTabState state(clipboard, {});
  state.setLogs(&log);
  const auto sameAsOverAPlainList = [&](const char* step) {
    QStringListModel plain(log.lines());
    LogsTabState reference(clipboard, {});
    reference.setLogs(&plain);
    for (const Level level : {Level::Debug, Level::Info, Level::Warn, Level::Error}) {
      for (const QString& query : {QString(), QStringLiteral("ERROR"), QStringLiteral("straße"), QStringLiteral("STRASSE"),
                                   QStringLiteral("connected")}) {
        state.setSelectedLevel(level);
        state.setSearchQuery(query);
        reference.setSelectedLevel(level);
        reference.setSearchQuery(query);
        EXPECT_EQ(shownLines(state), shownLines(reference)) << step << ", level " << reference.selectedLevelName().toStdString()
                                                            << ", search \"" << query.toStdString() << "\"";
      }
    }
  };
  // Untimed lines ahead of the first timed one, and lines the fold changes ("ß" folds to "ss").
  const QString untimed = QStringLiteral("LEVEL=ERROR Straße unreachable");
  log.append(CombinedLogModel::Source::service, {untimed, kDebug, kInfo, kWarn});
  log.append(CombinedLogModel::Source::app, {kApp, QStringLiteral("[09:00:05] level=INFO connected")});
  sameAsOverAPlainList("appended");
  log.append(CombinedLogModel::Source::service, {kError, untimed, kBoth, kUpper});
  sameAsOverAPlainList("appended again");
  // Untimed lines that took the time of a dropped line become the head and are re-placed.
  log.removeOldest(CombinedLogModel::Source::service, 5);
  sameAsOverAPlainList("old lines dropped");
  log.reset(CombinedLogModel::Source::service, {kUpper, untimed, kError});
  sameAsOverAPlainList("a list replaced");
  log.rebuild({kWarn, untimed}, {kApp}, QDate::currentDate());
  sameAsOverAPlainList("rebuilt");
}

TEST(LogLineStyle, RunsPickOutEveryKey) {
  const QString line = QStringLiteral("level=info time=\"09:00\" msg=\"a  b\"");
  const std::vector<StyleRun> expected = {{"● ", false}, {"level=", true}, {"info ", false}, {"time=", true},
                                     {"\"09:00\" ", false}, {"msg=", true}, {"\"a  b\"", false}};
  EXPECT_EQ(log_line_style::runs(line), expected);
  EXPECT_EQ(log_line_style::runs("[09:00:00] no pairs here"), (std::vector<StyleRun>{{"● ", false}, {"[09:00:00] no pairs here", false}}));
  EXPECT_EQ(log_line_style::runs("a=b=c"), (std::vector<StyleRun>{{"● ", false}, {"a=", true}, {"b=", true}, {"c", false}}));
  EXPECT_EQ(log_line_style::runs("= x"), (std::vector<StyleRun>{{"● ", false}, {"= x", false}}));
  EXPECT_EQ(log_line_style::runs(""), (std::vector<StyleRun>{{"● ", false}}));
}

TEST(LogLineStyle, BaseColourByTheFirstMarkerOfErrorWarnDebugInfo) {
  using namespace log_line_style;
  const auto colour = [](const QString& line) { return baseColor(markersOfFolded(line.toCaseFolded())); };
  EXPECT_EQ(colour("level=info level=error"), kErrorColor);
  EXPECT_EQ(colour("level=debug level=warn"), kWarnColor);
  EXPECT_EQ(colour("level=info level=debug"), kDebugColor);
  EXPECT_EQ(colour("LEVEL=Info"), kInfoColor);
  EXPECT_EQ(colour("[09:00:00] Connected"), kUnmarkedColor);
  EXPECT_EQ(kUnmarkedColor.alpha(), 179);
}

TEST(LogLineStyle, RichTextEscapesTheLineAndKeepsItsSpaces) {
  const QString html = log_line_style::richText(log_line_style::runs("msg=\"<b>  &\""));
  EXPECT_TRUE(html.contains("white-space:pre-wrap"));
  EXPECT_TRUE(html.contains("<span style=\"color:#64b5f6;font-weight:600\">msg=</span>"));
  EXPECT_TRUE(html.contains("&quot;&lt;b&gt;  &amp;&quot;"));
}
