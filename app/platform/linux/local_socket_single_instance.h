#pragma once

#include <QLocalServer>
#include <QString>
#include <memory>

#include "platform/single_instance.h"

// The single-instance rule on Linux: the first copy listens on a local socket in the user's
// private runtime folder ($XDG_RUNTIME_DIR), so another user's copy is another app. A later copy
// connects and writes "show". A socket left by a copy that crashed answers no connection: it is
// removed and taken over. A lock file around the check keeps two simultaneous starts apart.
class LocalSocketSingleInstance : public SingleInstance {
 public:
  // `directory`: where the socket and its lock live; empty: the user's runtime folder.
  explicit LocalSocketSingleInstance(QString directory = {});
  ~LocalSocketSingleInstance() override;

  bool claim(std::function<void()> onShowRequested) override;

  QString socketPath() const;

  static inline const QByteArray kShowRequest = QByteArrayLiteral("show\n");

 private:
  bool askRunningCopy() const;

  QString directory_;
  std::unique_ptr<QLocalServer> server_;
};
