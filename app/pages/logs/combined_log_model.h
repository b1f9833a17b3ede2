#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <vector>

#include "pages/logs/folded_text.h"

// The service log and the app log merged in time order, kept merged as lines come and go instead
// of being sorted again for every read. The order is service_log::combinedLogs's exactly: each
// line is placed by (time, list, position in its list), where an untimed line takes the time of
// the timed line before it in its own list (the epoch at the head of a list), and service lines
// come before app lines of the same time.
//
// App lines carry only a clock time, which is read as today's: when the day changes the whole
// order is computed again (rebuild), as a fresh read would give it.
//
// One row per line, the text as Qt::DisplayRole (and the role name "line"). Each line's
// case-folded copy and level markers are made once, as it arrives, for the filters of a view.
class CombinedLogModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  enum Role { LineRole = Qt::UserRole + 1 };
  enum class Source { service = 0, app = 1 };

  explicit CombinedLogModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  QStringList lines() const;
  // The line of a row case-folded, and its level markers (log_line_levels).
  const FoldedText& foldedLine(int row) const { return entries_[static_cast<size_t>(row)].folded; }
  std::uint8_t levelMarkers(int row) const { return entries_[static_cast<size_t>(row)].markers; }
  // The day whose date the app lines were given.
  QDate day() const { return day_; }

  // New lines at the end of a list.
  void append(Source source, const QStringList& lines);
  // The oldest `count` lines of a list were dropped: one removal of rows (and at most one
  // insertion giving back the other list's lines that lay among them).
  void removeOldest(Source source, qsizetype count);
  // A list replaced whole.
  void reset(Source source, const QStringList& lines);
  // Everything computed afresh for `today`.
  void rebuild(const QStringList& serviceLines, const QStringList& appLines, const QDate& today);

 signals:
  void countChanged();

 private:
  struct Entry {
    QDateTime time;
    Source source;
    qint64 position;  // a running number within its list that dropping old lines keeps
    QString line;
    FoldedText folded;
    std::uint8_t markers = 0;
  };
  // What a list needs to place its lines: the time of each line still held, oldest first.
  struct ListTimes {
    struct Line {
      QDateTime time;
      bool timed;  // the line has a time of its own
    };
    std::deque<Line> lines;
    qint64 first = 0;  // the position of lines.front()
    QDateTime running;  // the time of the last timed line held; the epoch when there is none
  };
  static bool before(const Entry& a, const Entry& b);

  ListTimes& times(Source source) { return source == Source::service ? serviceTimes_ : appTimes_; }
  // Places new lines of a list, giving their entries in their order among themselves.
  std::vector<Entry> place(Source source, const QStringList& lines);
  void insertSorted(std::vector<Entry> entries);
  // Takes out the entries of a list's lines before endPosition, in one batch.
  void dropSpan(Source source, qint64 endPosition);
  // Takes out the entry of a list's line and gives it (empty when there is none).
  Entry takeEntry(Source source, qint64 position, const QDateTime& time);
  void removeSource(Source source);

  std::vector<Entry> entries_;
  QDate day_;
  ListTimes serviceTimes_;
  ListTimes appTimes_;
};
