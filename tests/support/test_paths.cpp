/*
 * Each path is built from the build-defined ORLIMO_BIN_DIR or ORLIMO_TEST_FIXTURES folder joined
 * by QDir::filePath.
 */
#include "support/test_paths.h"

#include <QDir>

QString testBinDir() { return QStringLiteral(ORLIMO_BIN_DIR); }

QString testBinPath(const QString& name) { return QDir(testBinDir()).filePath(name); }

QString testFixturePath(const QString& name) { return QDir(QStringLiteral(ORLIMO_TEST_FIXTURES)).filePath(name); }
