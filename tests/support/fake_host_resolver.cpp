/*
 * Implements the table-driven resolver: answer() and fail() fill entries, and lookupHost() replays
 * them, recording each asked name first, unknown names included.
 */
#include "support/fake_host_resolver.h"

#include <algorithm>

#include "async/sleep.h"

void FakeHostResolver::answer(const QString& name, const QStringList& addresses, std::chrono::milliseconds delay) {
  Entry entry;
  for (const QString& address : addresses) entry.answers.append(QHostAddress(address));
  entry.delay = delay;
  table_.insert(name, entry);
}

void FakeHostResolver::fail(const QString& name, const QString& failure, std::chrono::milliseconds delay) {
  table_.insert(name, Entry{{}, failure, delay});
}

QCoro::Task<QList<QHostAddress>> FakeHostResolver::lookupHost(QString name, std::chrono::milliseconds limit) {
  asked.append(name);
  const auto it = table_.constFind(name);
  if (it == table_.constEnd()) throw HostLookupError("Host " + name.toStdString() + " not found");
  const Entry entry = *it;
  // Waits at most the caller's limit: a 500 ms entry with a 200 ms limit sleeps 200 ms and then
  // times out, while equal values succeed. A failure text is thrown only after the wait.
  if (entry.delay.count() > 0) {
    co_await async::sleepFor(std::min(entry.delay, limit));
    if (entry.delay > limit) throw HostLookupError("look-up of " + name.toStdString() + " timed out");
  }
  if (!entry.failure.isEmpty()) throw HostLookupError(entry.failure.toStdString());
  co_return entry.answers;
}
