#pragma once

#include <QString>

// Where the tests find what the build made and what the repository ships. Kept out of the compile
// flags of every test so that a test's object does not depend on where the tree is checked out.

// The folder of the programs (orlimoctl, the test tools, data/assets), beside the test programs.
QString testBinDir();
// A file or folder of the programs' folder.
QString testBinPath(const QString& name);
// A file of tests/fixtures.
QString testFixturePath(const QString& name);
