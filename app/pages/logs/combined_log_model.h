#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <deque>
#include <vector>

// The service log and the app log merged in time order, kept merged as lines come and go instead
// of being sorted again for every read. The order is service_log::combinedLogs's exactly: each
// line is placed by (time, list, position in its list), where an untimed line takes the time of
// the timed line before it in its own list (the epoch at the head of a list), and service lines
// come before app lines of the same time.
//
// App lines carry only a clock time, which is read as today's: when the day changes the whole
// order is computed again (rebuild), as a fresh read would give it.
//
// One row per line, the text as Qt::DisplayRole (and the role name "line").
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
  // Takes out the entry of a list's line; gives its text.
  QString takeEntry(Source source, qint64 position, const QDateTime& time);
  void removeSource(Source source);

  std::vector<Entry> entries_;
  QDate day_;
  ListTimes serviceTimes_;
  ListTimes appTimes_;
};
