#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Files for a child process that runs as a user who may not open the service's folders (and
// should not: they hold the secret and keys): each is a sealed file in memory, never on disk,
// whose descriptor the child alone inherits and opens as /proc/self/fd/N. Nothing is left
// behind however the child or the service ends.
class InheritedFiles {
 public:
  InheritedFiles() = default;
  InheritedFiles(InheritedFiles&& other) noexcept;
  InheritedFiles& operator=(InheritedFiles&& other) noexcept;
  InheritedFiles(const InheritedFiles&) = delete;
  InheritedFiles& operator=(const InheritedFiles&) = delete;
  ~InheritedFiles();

  // A new file with these contents (read-only from now on); gives the path the child opens it
  // by. Throws std::runtime_error.
  QString add(const char* name, const QByteArray& contents);

  // Lets the files pass into the child: call it in the child between fork and exec (only
  // system calls: safe there). False when that failed.
  bool passToChild() const noexcept;

  // Closes the service's own descriptors (a started child keeps its copies).
  void close() noexcept;

 private:
  std::vector<int> descriptors_;
};
