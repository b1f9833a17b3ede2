#pragma once

#include <QTemporaryDir>

#include "platform/json_file_settings_store.h"

// A settings store in a fresh temporary folder, removed with the object.
class TempSettings {
 public:
  TempSettings() : store(dir.path()) {}
  QString path() const { return dir.path(); }

  QTemporaryDir dir;
  JsonFileSettingsStore store;
};
