// The facilities that Qt provides alike on every system.
#include "platform/factory.h"
#include "platform/qprocess_runner.h"
#include "platform/qt_nats_client.h"
#include "platform/system_host_resolver.h"

namespace platform {

std::unique_ptr<ProcessRunner> createProcessRunner() {
  return std::make_unique<QProcessRunner>();
}

std::unique_ptr<HostResolver> createHostResolver() {
  return std::make_unique<SystemHostResolver>();
}

std::unique_ptr<NatsClient> createNatsClient() {
  return std::make_unique<QtNatsClient>();
}

}  // namespace platform
