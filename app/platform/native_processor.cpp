#include "platform/native_processor.h"

#include <QSysInfo>

#ifdef Q_OS_WIN
#include "platform/win/processor_architecture.h"
#endif

QString nativePlatformDescription() {
#ifdef Q_OS_WIN
  // Qt's answer comes from GetNativeSystemInfo, which an emulated program sees as its own
  // processor; IsWow64Process2 sees through the emulation.
  return QStringLiteral("%1 (windows)").arg(QString::fromStdString(orlimo::win::NativeProcessorArchitecture()));
#else
  return QStringLiteral("%1 (%2)").arg(QSysInfo::currentCpuArchitecture(), QSysInfo::kernelType());
#endif
}
