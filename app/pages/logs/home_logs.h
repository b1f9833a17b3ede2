#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include "pages/logs/combined_log_model.h"
#include "pages/logs/line_list_model.h"

// The two logs the user sees and their merged view: the background service's log as last
// fetched, and the app's own lines ("[HH:MM:SS] message", the last 1000).
class HomeLogs : public QObject {
  Q_OBJECT
  Q_PROPERTY(LineListModel* serviceLog READ serviceLog CONSTANT)
  Q_PROPERTY(LineListModel* appLog READ appLog CONSTANT)
  Q_PROPERTY(CombinedLogModel* combinedLog READ combinedLog CONSTANT)

 public:
  static constexpr int kMaxAppLogLines = 1000;

  explicit HomeLogs(QObject* parent = nullptr);

  LineListModel* serviceLog() { return &serviceLog_; }
  LineListModel* appLog() { return &appLog_; }
  CombinedLogModel* combinedLog() { return &combinedLog_; }

  const QStringList& serviceLines() const { return serviceLog_.lines(); }
  const QStringList& appLines() const { return appLog_.lines(); }
  QStringList combinedLines() const { return combinedLog_.lines(); }

  // Prints the message and adds it, with the time, to the app log (bounded in length as well).
  void addLog(const QString& message);
  // How a fetched service log differs from the one held.
  struct ServiceLogChange {
    bool changed = false;
    // The service dropped this many of the oldest lines (a log bounded in length moves on);
    // the lines after them are the same.
    qsizetype droppedHead = 0;
    // Nothing of the old log is kept: it was cut or restarted.
    bool replaced = false;
  };
  // Takes a fetched service log (its non-blank lines), each line bounded in length
  // (log_lines::bounded). New lines are appended, lines the service dropped at the head removed;
  // a log that was cut or restarted replaces the old.
  ServiceLogChange updateServiceLog(const QStringList& fetched);

 private:
  // App lines are dated today: a new day orders the merged view afresh.
  void followTheDay();
  void scheduleMidnight();

  LineListModel serviceLog_;
  LineListModel appLog_;
  CombinedLogModel combinedLog_;
  QTimer midnight_;
};
