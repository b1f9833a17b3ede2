/*
 * Runs one check as a ping process and hands its output out as items through next(). The
 * constructor fixes the environment and connects the process signals. The first next() starts the
 * process; later calls give queued items one at a time and wait on progress_ while the queue is
 * empty. readLines fills items_ and summary_ as lines arrive. onFinished drains the rest and marks
 * the end, after which next() gives the summary once, then none. stop() kills the process and
 * drops the queued items.
 */
#include "platform/linux/iputils_ping.h"

#include <QProcessEnvironment>

#include "platform/linux/iputils_output.h"
#include "platform/ping_host.h"

namespace {

// The command's end after a kill: immediate in practice; bounded so that nothing can hang here.
constexpr int kReapAfterKillMs = 5000;

}  // namespace

IputilsPing::IputilsPing(PingCommand command, QString host, PingSettings settings)
    : command_(std::move(command)), host_(std::move(host)), settings_(settings) {
  // The output is parsed: it must be in the C locale's words and number format.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
  // LANGUAGE is removed too, so no language preference remains beside the C locale.
  environment.remove(QStringLiteral("LANGUAGE"));
  process_.setProcessEnvironment(environment);
  // Standard input is the null device, so the command never waits on input.
  process_.setStandardInputFile(QProcess::nullDevice());
  // The process is the context object, so these connections end with it.
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_,
                   [this] { readLines(QProcess::StandardOutput, false); });
  QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
                   [this] { readLines(QProcess::StandardError, false); });
  QObject::connect(&process_, &QProcess::finished, &process_, [this] { onFinished(); });
  // A start failure emits no finished signal, so the end is marked here and a waiting next() wakes
  // up.
  QObject::connect(&process_, &QProcess::errorOccurred, &process_, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) onFinished();
  });
}

IputilsPing::~IputilsPing() {
  // Disconnecting first keeps the kill from running any handler while the object is being
  // destroyed.
  QObject::disconnect(&process_, nullptr, &process_, nullptr);
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(kReapAfterKillMs);
  }
}

void IputilsPing::start() {
  started_ = true;
  QStringList arguments = command_.leadingArguments;
  // With a count of 3, a reply wait of 2 and a time to live of 255, this gives "-n -c 3 -W 2 -t
  // 255 -4 -- host".
  arguments << QStringLiteral("-n") << QStringLiteral("-c") << QString::number(settings_.count) << QStringLiteral("-W")
            << QString::number(settings_.replyWait.count()) << QStringLiteral("-t") << QString::number(settings_.timeToLive)
            << QStringLiteral("-4")
            // The host is never read as an option, even if it got past the guard.
            << QStringLiteral("--") << host_;
  process_.start(command_.program, arguments, QIODevice::ReadOnly);
}

void IputilsPing::readLines(QProcess::ProcessChannel channel, bool flush) {
  process_.setReadChannel(channel);
  bool added = false;
  // A flush also takes a last line that has no line break.
  while (process_.canReadLine() || (flush && process_.bytesAvailable() > 0)) {
    // Trimming removes the line break and the padding, so the anchored patterns can match.
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    if (channel == QProcess::StandardError) {
      if (auto item = iputils_output::parseErrorLine(line)) {
        items_.push_back(std::move(*item));
        added = true;
      }
      continue;
    }
    if (auto counts = iputils_output::parseStatisticsLine(line)) {
      summary_ = *counts;
    } else if (auto item = iputils_output::parseOutputLine(line)) {
      items_.push_back(std::move(*item));
      added = true;
    }
  }
  // Only new items wake the reader; a summary waits for the end.
  if (added) progress_.set();
}

void IputilsPing::onFinished() {
  // Makes repeated calls, or a call after stop(), do nothing.
  if (finished_) return;
  readLines(QProcess::StandardOutput, true);
  readLines(QProcess::StandardError, true);
  finished_ = true;
  progress_.set();
}

void IputilsPing::stop() {
  if (stopped_) return;
  stopped_ = true;
  // Disconnecting before the kill keeps onFinished from queueing items again.
  QObject::disconnect(&process_, nullptr, &process_, nullptr);
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(kReapAfterKillMs);
  }
  items_.clear();
  finished_ = true;
  progress_.setNow();
}

QCoro::Task<std::optional<PingItem>> IputilsPing::next() {
  if (!started_ && !stopped_) {
    start();
    // A start failure can show at once; a later one arrives through errorOccurred and is thrown
    // below once finished_ is set.
    if (process_.error() == QProcess::FailedToStart && process_.state() == QProcess::NotRunning) {
      throw PingError(QStringLiteral("Could not start %1: %2").arg(command_.program, process_.errorString()).toStdString());
    }
  }
  while (true) {
    if (!items_.empty()) {
      PingItem item = std::move(items_.front());
      items_.pop_front();
      co_return item;
    }
    if (stopped_) co_return std::nullopt;
    if (finished_) {
      if (process_.error() == QProcess::FailedToStart) {
        throw PingError(QStringLiteral("Could not start %1: %2").arg(command_.program, process_.errorString()).toStdString());
      }
      // The summary is given once; every later call gives none.
      if (summaryGiven_) co_return std::nullopt;
      summaryGiven_ = true;
      co_return PingItem::ofSummary(summary_);
    }
    // Cleared before waiting, so only a new item, the end or a stop wakes the loop, which then
    // checks everything again.
    progress_.reset();
    co_await progress_.wait();
  }
}

std::unique_ptr<IcmpPing> IputilsPingFactory::create(const QString& host, const PingSettings& settings) {
  return std::make_unique<IputilsPing>(command_, ping_host::commandHost(host), settings);
}
