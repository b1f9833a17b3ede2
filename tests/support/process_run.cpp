#include "support/process_run.h"

#include <QDir>

ProcessResult runBuiltProgram(const QString& name, const QStringList& args, const QByteArray& input,
                              const QProcessEnvironment& extraEnvironment) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& key : extraEnvironment.keys()) environment.insert(key, extraEnvironment.value(key));
  process.setProcessEnvironment(environment);
  process.start(QDir(ORLIMO_BIN_DIR).filePath(name), args);
  if (!process.waitForStarted()) return {-1, {}, process.errorString()};
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(60'000)) {
    process.kill();
    process.waitForFinished();
    return {-1, {}, QStringLiteral("timed out")};
  }
  const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return {code, QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}
