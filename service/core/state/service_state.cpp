/*
 * Keeps each setting as its own owner-only file in the state folder, read and written through
 * private_files. The constructor creates or checks that folder and throws when it cannot. It also
 * holds a byte comparison whose time depends only on the lengths.
 */
#include "state/service_state.h"

#include <QDir>

#include "state/private_files.h"

ServiceState::ServiceState(QString directory) : directory_(std::move(directory)) {
  private_files::ensureDirectory(directory_);
}

QString ServiceState::path(const char* name) const {
  return QDir(directory_).filePath(QString::fromLatin1(name));
}

QString ServiceState::tunnelDirectory() const {
  return path("tunnel");
}

QString ServiceState::consoleDirectory() const {
  return path("console");
}

std::optional<QByteArray> ServiceState::secret() const {
  std::optional<QByteArray> text = private_files::read(path("secret"));
  // Surrounding whitespace is dropped, so a file of only spaces or newlines counts as no secret.
  if (text) *text = text->trimmed();
  if (!text || text->isEmpty()) return std::nullopt;
  return text;
}

void ServiceState::setSecret(const QByteArray& secret) {
  private_files::write(path("secret"), secret);
}

bool ServiceState::autoConnect() const {
  try {
    // Only "true" after trimming turns it on; a missing, unreadable or linked file reads as off
    // instead of throwing.
    return private_files::read(path("auto-connect")).value_or(QByteArray()).trimmed() == "true";
  } catch (const std::exception&) {
    return false;
  }
}

void ServiceState::setAutoConnect(bool enabled) {
  private_files::write(path("auto-connect"), enabled ? "true\n" : "false\n");
}

std::optional<QByteArray> ServiceState::lastConfig() const {
  return private_files::read(path("last-config.json"));
}

void ServiceState::setLastConfig(const QByteArray& config) {
  // It holds the device's private key: owner-only like everything here.
  private_files::write(path("last-config.json"), config);
}

void ServiceState::forgetOwner() {
  // Auto-connect goes off first, so even when removing the configuration throws, nothing starts at
  // the next start.
  setAutoConnect(false);
  private_files::remove(path("last-config.json"));
}

bool ServiceState::isAcceptableSecret(const QByteArray& secret) {
  if (secret.size() < 16 || secret.size() > 256) return false;
  for (char c : secret) {
    // Whatever the signedness of char, bytes from 0x80 up fail one of these tests: they are
    // negative when signed and 0x7f or more when unsigned.
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
  // Every byte of the longer text is looked at whatever the contents; only the lengths show.
  const qsizetype length = std::max(a.size(), b.size());
  // Example: "ab" against "ab\0" pads to equal bytes, but difference starts at 1 for the length
  // mismatch, so the result is false.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (qsizetype i = 0; i < length; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    difference |= static_cast<unsigned char>(x ^ y);
  }
  return difference == 0;
}
