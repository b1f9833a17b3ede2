/*
 * Runs a test helper program from the build folder to its end and collects its exit code and text
 * output.
 */
#include "support/process_run.h"

#include <QDir>
#include "support/test_paths.h"

ProcessResult runBuiltProgram(const QString& name, const QStringList& args, const QByteArray& input,
                              const QProcessEnvironment& extraEnvironment) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Extra entries are laid over the system environment key by key, replacing any with the same
  // name.
  for (const QString& key : extraEnvironment.keys()) environment.insert(key, extraEnvironment.value(key));
  process.setProcessEnvironment(environment);
  process.start(testBinPath(name), args);
  if (!process.waitForStarted()) return {-1, {}, process.errorString()};
  if (!input.isEmpty()) process.write(input);
  // Closing the write channel gives the program end of input, even when input is empty.
  process.closeWriteChannel();
  if (!process.waitForFinished(60'000)) {
    process.kill();
    process.waitForFinished();
    return {-1, {}, QStringLiteral("timed out")};
  }
  // A crash reports exit code -1, as a start failure or a timeout does.
  const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // A Windows console program ends its lines with CRLF (the C runtime's text mode): compared as lines.
  const auto lines = [](const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
#ifdef Q_OS_WIN
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return text;
  };
  return {code, lines(process.readAllStandardOutput()), lines(process.readAllStandardError())};
}
