// The lighthouse's device-list service as a process of its own, for set-ups where it must run
// somewhere the test cannot reach directly (inside a network namespace):
//   device_list_responder_tool NATS_URL USER PASSWORD REPLY_FILE
// answers every device-list request with the contents of REPLY_FILE, prints "ready" once
// subscribed, and runs until killed or the connection ends.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "platform/qt_nats_client.h"
#include "services/tessarine_service.h"

namespace {

QCoro::Task<void> serve(QtNatsClient& client, QStringList args, QByteArray reply) {
  try {
    NatsConnectOptions options;
    options.user = args.at(2);
    options.password = args.at(3);
    co_await client.connect(args.at(1), options);
    client.subscribe(TessarineService::kDevicesSubject, [&client, reply](const NatsMessage& message) {
      if (!message.replyTo.isEmpty()) client.publish(QString::fromUtf8(message.replyTo), {}, reply);
    });
    co_await client.flush(std::chrono::seconds(10));
    std::printf("ready\n");
    std::fflush(stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "device_list_responder_tool: %s\n", error.what());
    QCoreApplication::exit(1);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 5) {
    std::fprintf(stderr, "usage: device_list_responder_tool NATS_URL USER PASSWORD REPLY_FILE\n");
    return 2;
  }
  QFile file(args.at(4));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(4)));
    return 2;
  }
  QtNatsClient client;
  serve(client, args, file.readAll());
  return QCoreApplication::exec();
}
