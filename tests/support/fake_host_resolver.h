#pragma once

#include <QHash>
#include <QStringList>
#include <chrono>

#include "platform/host_resolver.h"

// A resolver with a table of answers: each name gives its addresses, fails with a text, or takes
// a while (and then times out like the real one when the caller's limit is shorter). Names not
// in the table fail. Records every name asked, in order.
class FakeHostResolver : public HostResolver {
 public:
  struct Entry {
    QList<QHostAddress> answers;
    QString failure;                     // when not empty, the look-up fails with this text
    std::chrono::milliseconds delay{0};  // how long the answer takes
  };

  // name -> addresses in text form ("10.0.0.1", "2001:db8::1")
  void answer(const QString& name, const QStringList& addresses, std::chrono::milliseconds delay = {});
  void fail(const QString& name, const QString& failure, std::chrono::milliseconds delay = {});

  QCoro::Task<QList<QHostAddress>> lookupHost(QString name, std::chrono::milliseconds limit) override;

  QStringList asked;

 private:
  QHash<QString, Entry> table_;
};
