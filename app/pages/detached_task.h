#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

#include "error_text.h"

// Runs a task to its end with no one waiting for it. A failure that escapes the task goes to
// `report` while `owner` lives (a task nobody awaits would otherwise lose it silently).
inline void runDetached(QCoro::Task<void> task, QObject* owner, std::function<void(const QString&)> report) {
  [](QCoro::Task<void> task, QPointer<QObject> owner, std::function<void(const QString&)> report) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (const std::exception& e) {
      if (owner) report(QStringLiteral("Error: ") + errorText(e));
    }
  }(std::move(task), QPointer<QObject>(owner), std::move(report));
}
