#pragma once

#include "platform/host_resolver.h"

// The operating system's resolver through QHostInfo (which answers IP literals itself).
class SystemHostResolver : public HostResolver {
 public:
  QCoro::Task<QList<QHostAddress>> lookupHost(QString name, std::chrono::milliseconds limit) override;
};
