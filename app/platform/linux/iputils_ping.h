#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <deque>

#include "async/event.h"
#include "platform/ping.h"

// The command that makes the checks: iputils' ping by default. Tests put a stand-in program in
// its place; leading arguments come before ping's own.
struct PingCommand {
  QString program = QStringLiteral("ping");
  QStringList leadingArguments;
};

// One check through iputils' ping: "ping -n -c 3 -W 2 -t 255 -4 -- host" in the C locale, its
// output read line by line as it comes.
class IputilsPing final : public IcmpPing {
 public:
  // host as ping_host::commandHost gives it.
  IputilsPing(PingCommand command, QString host, PingSettings settings);
  ~IputilsPing() override;

  QCoro::Task<std::optional<PingItem>> next() override;
  void stop() override;

 private:
  void start();
  void readLines(QProcess::ProcessChannel channel, bool flush);
  void onFinished();

  PingCommand command_;
  QString host_;
  PingSettings settings_;
  QProcess process_;
  async::Event progress_;  // set when an item arrives, the command ends or the check is stopped
  std::deque<PingItem> items_;
  PingSummary summary_;
  bool started_ = false;
  bool finished_ = false;
  bool summaryGiven_ = false;
  bool stopped_ = false;
};

class IputilsPingFactory final : public IcmpPingFactory {
 public:
  explicit IputilsPingFactory(PingCommand command = {}) : command_(std::move(command)) {}
  std::unique_ptr<IcmpPing> create(const QString& host, const PingSettings& settings) override;

 private:
  PingCommand command_;
};
