#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// The system's name resolver: looks a host name up for addresses of any family. Each answer is a
// QHostAddress, which carries its family (protocol()) and its text form.
class HostResolver {
 public:
  virtual ~HostResolver() = default;

  // The addresses of name in the resolver's order (possibly none). Throws HostLookupError when
  // the look-up fails or takes longer than limit; a look-up that ran out of time is abandoned.
  // The resolver must outlive the task.
  virtual QCoro::Task<QList<QHostAddress>> lookupHost(QString name, std::chrono::milliseconds limit) = 0;
};

class HostLookupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
