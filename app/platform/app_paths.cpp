/*
 * Builds the program's file locations from the executable's folder, each later one adding a fixed
 * subfolder to the one before.
 */
#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>

namespace app_paths {

QString programDirectory() {
  return QCoreApplication::applicationDirPath();
}

QString assetsDirectory() {
  return QDir(programDirectory()).filePath(QStringLiteral("data/assets"));
}

QString resourcesDirectory() {
  return QDir(assetsDirectory()).filePath(QStringLiteral("resources"));
}

}  // namespace app_paths
