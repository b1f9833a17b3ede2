#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "pages/logs/folded_text.h"

class Clipboard;

// The state of the Logs tab while it is on screen: a filtered view over the home page's combined
// log (any list model whose display role is the line), by a minimum level and a search text,
// in the log's order. One row per shown line.
//
// Built for long logs: each line is case-folded and its level markers read once, as it arrives
// (by the merged log itself, whose copies the tab shares, or else by the tab);
// a change of level or search walks those copies, and a search that only grew walks only the
// lines still shown. Lines added to or removed from the log change only the rows concerned, so a
// view keeps its place.
class LogsTabState : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QAbstractItemModel* logs READ logs WRITE setLogs NOTIFY logsChanged)
  Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY filterChanged)
  Q_PROPERTY(LogLevel selectedLevel READ selectedLevel WRITE setSelectedLevel NOTIFY filterChanged)
  Q_PROPERTY(QString selectedLevelName READ selectedLevelName NOTIFY filterChanged)
  Q_PROPERTY(int shownCount READ shownCount NOTIFY countsChanged)
  Q_PROPERTY(int totalCount READ totalCount NOTIFY countsChanged)
  Q_PROPERTY(QString countText READ countText NOTIFY countsChanged)
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countsChanged)
  Q_PROPERTY(bool hasNoMatch READ hasNoMatch NOTIFY countsChanged)

 public:
  enum class LogLevel { Debug, Info, Warn, Error };
  Q_ENUM(LogLevel)
  enum Role { LineRole = Qt::UserRole + 1, StyledTextRole, ColorRole };

  struct Timings {
    std::chrono::milliseconds copyMessage{2'000};
  };

  // Without a clipboard of its own it uses the application's.
  explicit LogsTabState(QObject* parent = nullptr);
  LogsTabState(Clipboard& clipboard, Timings timings, QObject* parent = nullptr);
  ~LogsTabState() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  QAbstractItemModel* logs() const { return logs_; }
  void setLogs(QAbstractItemModel* logs);

  QString searchQuery() const { return searchQuery_; }
  void setSearchQuery(const QString& query);
  LogLevel selectedLevel() const { return selectedLevel_; }
  void setSelectedLevel(LogLevel level);
  // "Debug", "Info", "Warn" or "Error".
  QString selectedLevelName() const { return levelName(selectedLevel_); }
  Q_INVOKABLE static QString levelName(LogLevel level);

  int shownCount() const { return static_cast<int>(shown_.size()); }
  int totalCount() const { return static_cast<int>(folded_.size()); }
  // "shown / total lines" while a filter narrows the view, else "total lines".
  QString countText() const;
  bool isEmpty() const { return folded_.empty(); }
  bool hasNoMatch() const { return !folded_.empty() && shown_.empty(); }

  // Whether a line with these markers passes the level filter.
  static bool passesLevel(std::uint8_t markers, LogLevel level);

  // The row of the log behind a shown row.
  int logRow(int shownRow) const { return shown_.at(static_cast<size_t>(shownRow)); }

  // Puts every line of the log (not only the shown ones) on the clipboard and reports it.
  Q_INVOKABLE void copyAllLogs();
  // Asks for the service's log to be fetched again.
  Q_INVOKABLE void refresh() { emit refreshRequested(); }

 signals:
  void logsChanged();
  void filterChanged();
  void countsChanged();
  void refreshRequested();
  void snackBar(const QString& text, int milliseconds);

 private:
  struct Cached {
    FoldedText folded;
    std::uint8_t markers = 0;
  };

  bool passes(const Cached& line) const;
  QString logLine(int logRow) const;
  Cached cachedLine(int logRow) const;
  void reloadAll();
  // Those of `rows` (ascending rows of the log) that pass both filters.
  std::vector<int> passingRows(const std::vector<int>& rows) const;
  void refilter(bool onlyNarrowing);
  void onRowsInserted(int first, int last);
  void onRowsRemoved(int first, int last);

  QPointer<QAbstractItemModel> logs_;
  std::vector<QMetaObject::Connection> logConnections_;
  std::unique_ptr<Clipboard> ownClipboard_;
  Clipboard& clipboard_;
  Timings timings_;
  QString searchQuery_;
  QString foldedQuery_;
  FoldedQuery query_;  // foldedQuery_ prepared for the search, once per query
  LogLevel selectedLevel_ = LogLevel::Info;
  // Per row of the log: the case-folded line and its level markers.
  std::vector<Cached> folded_;
  // The rows of the log that pass both filters, ascending.
  std::vector<int> shown_;
};
