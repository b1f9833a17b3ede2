// The log list models: the merged log kept in order as lines come and go, and row signals that
// describe each change exactly (what a list view relies on); the search in folded lines.
#include <gtest/gtest.h>

#include <QAbstractListModel>
#include <QDate>
#include <algorithm>
#include <random>

#include "pages/logs/combined_log_model.h"
#include "pages/logs/folded_text.h"
#include "pages/logs/home_logs.h"
#include "pages/logs/service_log.h"
#include "support/qt_printing.h"

namespace {

// A copy of a model's rows kept only from its row signals.
class RowMirror {
 public:
  explicit RowMirror(QAbstractListModel& model) : model_(model) {
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      for (int row = first; row <= last; ++row) rows_.insert(row, text(row));
      ++inserts;
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      rows_.remove(first, last - first + 1);
      ++removals;
    });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] {
      rows_.clear();
      for (int row = 0; row < model_.rowCount(); ++row) rows_.append(text(row));
      ++resets;
    });
  }
  const QStringList& rows() const { return rows_; }
  int inserts = 0;
  int removals = 0;
  int resets = 0;

 private:
  QString text(int row) const { return model_.data(model_.index(row), Qt::DisplayRole).toString(); }
  QAbstractListModel& model_;
  QStringList rows_;
};

QString serviceLine(const QDate& day, int hour, int minute, const QString& text) {
  const QDateTime at(day, QTime(hour, minute));
  return QStringLiteral("time=\"%1\" level=info msg=\"%2\"").arg(at.toString(Qt::ISODate), text);
}

}  // namespace

// Random growth, restarts and trimming of both lists: after every step the model holds exactly
// what merging the two lists from scratch gives, and its signals told a view every change.
TEST(CombinedLogModel, StaysMergedAsTheFullMergeWouldGiveIt) {
  const QDate today = QDate::currentDate();
  std::mt19937 random(20261215);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  CombinedLogModel model;
  RowMirror mirror(model);
  QStringList service;
  QStringList app;
  int serial = 0;
  for (int step = 0; step < 1500; ++step) {
    const int action = pick(10);
    const QString name = QStringLiteral("line %1").arg(serial++);
    if (action < 4) {
      // Service lines: mostly timed (not always in order), some untimed continuations.
      QStringList added;
      for (int i = pick(3) + 1; i > 0; --i) {
        added.append(pick(3) == 0 ? name + " continued" : serviceLine(today, 9 + pick(3), pick(60), name));
      }
      const qsizetype from = service.size();
      service.append(added);
      model.append(CombinedLogModel::Source::service, service.mid(from));
    } else if (action < 8) {
      app.append(service_log::appLogLine(QTime(9 + pick(3), pick(60), pick(60)), name));
      model.append(CombinedLogModel::Source::app, {app.last()});
    } else if (action == 8 && !service.isEmpty() && pick(2) == 0) {
      // A bounded log moves on: its oldest lines go.
      const int dropped = std::min<int>(pick(3) + 1, static_cast<int>(service.size()));
      service.remove(0, dropped);
      model.removeOldest(CombinedLogModel::Source::service, dropped);
    } else if (action == 8 && !app.isEmpty()) {
      app.removeFirst();
      model.removeOldest(CombinedLogModel::Source::app, 1);
    } else if (pick(4) == 0) {
      service = {serviceLine(today, 10, pick(60), name), name + " untimed"};
      model.reset(CombinedLogModel::Source::service, service);
    }
    const QStringList expected = service_log::combinedLogs(service, app, today);
    ASSERT_EQ(model.lines(), expected) << "step " << step;
    ASSERT_EQ(mirror.rows(), expected) << "step " << step;
  }
}

TEST(CombinedLogModel, ANewDayDatesTheAppLinesAfresh) {
  const QDate yesterday = QDate::currentDate().addDays(-1);
  const QDate today = QDate::currentDate();
  const QString night = serviceLine(today, 0, 30, "night");
  const QString evening = "[23:50:00] evening";
  CombinedLogModel model;
  model.rebuild({night}, {evening}, yesterday);
  EXPECT_EQ(model.lines(), QStringList({evening, night}));  // the evening before the night
  model.rebuild({night}, {evening}, today);
  EXPECT_EQ(model.lines(), QStringList({night, evening}));  // after midnight it carries today's date
  EXPECT_EQ(model.day(), today);
}

TEST(HomeLogs, AServiceLogThatGrowsOrMovesOnIsUpdatedInPlaceAndACutOneReplaced) {
  HomeLogs logs;
  RowMirror service(*logs.serviceLog());
  RowMirror combined(*logs.combinedLog());
  const QDate today = QDate::currentDate();
  const QStringList first{serviceLine(today, 9, 0, "a"), serviceLine(today, 9, 1, "b")};
  EXPECT_TRUE(logs.updateServiceLog(first).changed);
  EXPECT_FALSE(logs.updateServiceLog(first).changed);  // the same log again: no change at all
  const QStringList grown = first + QStringList{serviceLine(today, 9, 2, "c")};
  EXPECT_TRUE(logs.updateServiceLog(grown).changed);
  EXPECT_EQ(service.resets, 0);
  EXPECT_EQ(combined.resets, 0);
  EXPECT_EQ(service.inserts, 2);
  EXPECT_EQ(service.rows(), grown);

  // A log bounded in length moves on: the oldest line goes, a new one comes.
  const QStringList moved{grown[1], grown[2], serviceLine(today, 9, 3, "d")};
  const HomeLogs::ServiceLogChange change = logs.updateServiceLog(moved);
  EXPECT_EQ(change.droppedHead, 1);
  EXPECT_FALSE(change.replaced);
  EXPECT_EQ(service.resets + combined.resets, 0);
  EXPECT_EQ(service.rows(), moved);
  EXPECT_EQ(combined.rows(), moved);

  const QStringList restarted{serviceLine(today, 9, 5, "fresh")};
  EXPECT_TRUE(logs.updateServiceLog(restarted).replaced);
  EXPECT_EQ(service.resets, 1);
  EXPECT_EQ(service.rows(), restarted);
  EXPECT_EQ(combined.rows(), restarted);
  // Same length, other lines: the log was replaced, not grown.
  const QStringList replaced{serviceLine(today, 9, 6, "other")};
  EXPECT_TRUE(logs.updateServiceLog(replaced).replaced);
  EXPECT_EQ(service.rows(), replaced);
}

TEST(HomeLogs, TheAppLogKeepsItsLast1000LinesInBothViews) {
  HomeLogs logs;
  RowMirror app(*logs.appLog());
  RowMirror combined(*logs.combinedLog());
  for (int i = 0; i < HomeLogs::kMaxAppLogLines + 5; ++i) logs.addLog(QStringLiteral("line %1").arg(i));
  ASSERT_EQ(logs.appLines().size(), HomeLogs::kMaxAppLogLines);
  EXPECT_TRUE(logs.appLines().first().endsWith("] line 5"));
  EXPECT_EQ(app.rows(), logs.appLines());
  EXPECT_EQ(combined.rows(), logs.combinedLines());
  EXPECT_EQ(logs.combinedLines().size(), HomeLogs::kMaxAppLogLines);
  EXPECT_EQ(app.resets + combined.resets, 0);
}

// Lines and queries held as Latin-1 or as UTF-16, in each pairing, give a plain substring test.
TEST(FoldedText, ASearchFindsWhatAPlainSubstringTestFinds) {
  struct Case {
    const char16_t* line;
    const char16_t* query;
  };
  const Case cases[] = {
      {u"level=info msg=\"tunnel up\"", u"tunnel"},
      {u"level=info msg=\"tunnel up\"", u"tunnels"},
      {u"level=info msg=\"tunnel up\"", u"u"},
      {u"level=info msg=\"tunnel up\"", u"z"},
      {u"level=info msg=\"tunnel up\"", u""},
      {u"host café reached", u"café"},      // Latin-1 beyond ASCII
      {u"host café reached", u"é"},
      {u"host café reached", u"caf\u00e9 r"},
      {u"host café reached", u"кафе"},      // a query no Latin-1 line can hold
      {u"хост кафе reached", u"кафе"},      // a line that is not Latin-1
      {u"хост кафе reached", u"reached"},
      {u"хост кафе reached", u"e"},
      {u"хост кафе reached", u"д"},
      {u"хост кафе reached", u"café"},
      {u"", u"a"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    const QString line = QString::fromUtf16(c.line);
    const QString query = QString::fromUtf16(c.query);
    EXPECT_EQ(FoldedQuery(query).isFoundIn(FoldedText(line)), line.contains(query))
        << "\"" << query.toStdString() << "\" in \"" << line.toStdString() << "\"";
  }
}
