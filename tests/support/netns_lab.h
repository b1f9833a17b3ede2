#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Two network namespaces joined by a veth pair, made for one test run and removed with the
// object (every process inside them killed first), so that real tunnels with real tun devices
// run without touching the machine's own network:
//   lighthouse namespace  192.168.77.1/24
//   device namespace      192.168.77.2/24
// Needs root, /dev/net/tun and `ip netns`; unavailableReason() says why not.
class NetnsLab {
 public:
  inline static const QString kLighthouseUnderlay = QStringLiteral("192.168.77.1");
  inline static const QString kDeviceUnderlay = QStringLiteral("192.168.77.2");

  // Why the lab cannot be made on this machine; none when it can.
  static std::optional<QString> unavailableReason();

  // Makes the namespaces (removing those left behind by earlier runs that died). Throws
  // std::runtime_error.
  NetnsLab();
  ~NetnsLab();
  NetnsLab(const NetnsLab&) = delete;
  NetnsLab& operator=(const NetnsLab&) = delete;

  const QString& lighthouse() const { return lighthouse_; }
  const QString& device() const { return device_; }

  struct Result {
    int exitCode = -1;
    QString out;
    QString err;
  };
  // Runs a program inside a namespace to its end (time limit: it is killed, exit code -1).
  Result run(const QString& ns, const QString& program, const QStringList& args,
             std::chrono::milliseconds limit = std::chrono::seconds(120), const QStringList& environment = {});

  // Starts a program inside a namespace that runs until the lab goes; gives it for reading its
  // output. Throws std::runtime_error when it does not start.
  QProcess& spawn(const QString& ns, const QString& program, const QStringList& args);
  // Waits until the process printed text (or ended); false on the time limit.
  static bool waitForOutput(QProcess& process, const QByteArray& text, std::chrono::milliseconds limit);

  // While it lives, the thread that made it is inside a namespace of the lab, and so is every
  // thread and process it starts meanwhile; it goes back to where it was when this goes. Leave
  // before the lab goes: the lab kills every process inside its namespaces. Throws
  // std::runtime_error.
  class ThreadInside {
   public:
    explicit ThreadInside(const QString& ns);
    ~ThreadInside();
    ThreadInside(const ThreadInside&) = delete;
    ThreadInside& operator=(const ThreadInside&) = delete;

   private:
    int home_ = -1;
  };

 private:
  static void removeLeftovers();
  static void removeNamespace(const QString& ns);
  void ip(const QStringList& args);

  QString lighthouse_;
  QString device_;
  std::vector<std::unique_ptr<QProcess>> spawned_;
};
