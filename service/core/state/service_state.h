#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the service keeps across restarts, in its own state folder (owner-only): the pairing
// secret, the auto-connect setting and the configuration of the last tunnel started.
class ServiceState {
 public:
  explicit ServiceState(QString directory);

  const QString& directory() const { return directory_; }
  // The folders for the running tunnel's files and for the debug console's keys.
  QString tunnelDirectory() const;
  QString consoleDirectory() const;

  // The pairing secret; none when no install has stored one.
  std::optional<QByteArray> secret() const;
  void setSecret(const QByteArray& secret);

  bool autoConnect() const;
  void setAutoConnect(bool enabled);

  // The configuration text of the last /start, for auto-connect at the next start.
  std::optional<QByteArray> lastConfig() const;
  void setLastConfig(const QByteArray& config);

  // Hands the service to a new owner: the previous owner's last configuration goes and
  // auto-connect is switched off, so that nothing of theirs starts for the next one.
  void forgetOwner();

  // A secret the install command accepts: 16 to 256 visible ASCII characters.
  static bool isAcceptableSecret(const QByteArray& secret);

 private:
  QString path(const char* name) const;
  QString directory_;
};

// Compares two texts in time that depends on their lengths only, not on where they differ.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
