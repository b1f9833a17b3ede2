#include "platform/system_host_resolver.h"

#include <QHostInfo>
#include <QObject>

#include "async/event.h"

QCoro::Task<QList<QHostAddress>> SystemHostResolver::lookupHost(QString name, std::chrono::milliseconds limit) {
  async::Event done(Qt::PreciseTimer);  // the limit is part of a probe's one-second try
  QHostInfo answer;
  // Declared last so that it goes first: a late answer for a dropped look-up finds no receiver.
  QObject receiver;
  const int id = QHostInfo::lookupHost(name, &receiver, [&answer, &done](const QHostInfo& info) {
    answer = info;
    done.set();
  });
  if (!co_await done.wait(limit)) {
    // The look-up itself may keep its worker thread busy until the system gives up; its answer
    // is dropped.
    QHostInfo::abortHostLookup(id);
    throw HostLookupError(QStringLiteral("look-up of %1 timed out after %2 ms").arg(name, QString::number(limit.count())).toStdString());
  }
  if (answer.error() != QHostInfo::NoError) {
    throw HostLookupError(QStringLiteral("look-up of %1 failed: %2").arg(name, answer.errorString()).toStdString());
  }
  co_return answer.addresses();
}
