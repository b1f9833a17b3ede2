// The settings store on Windows: its folder where Qt puts per-user data, made for its user alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/json_file_settings_store.h"
#include "platform/win/owner_only_folder.h"

namespace {

TEST(SettingsStoreOnWindows, LivesInTheLocalAppDataFolder) {
  const QString localAppData = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
  ASSERT_FALSE(localAppData.isEmpty());
  EXPECT_EQ(QDir::cleanPath(JsonFileSettingsStore::defaultDirectory()),
            QDir::cleanPath(localAppData + QStringLiteral("/orlimo-doduz")));
}

TEST(SettingsStoreOnWindows, AFolderItMakesLetsInItsUserAlone) {
  QTemporaryDir base;
  // A user profile with a space and letters outside ASCII on the way.
  const QString folder = QDir(base.path()).filePath(QStringLiteral("Zoë Müller 設定/orlimo-doduz"));
  {
    JsonFileSettingsStore store(folder);
    store.writeText(QStringLiteral("service_secret"), QStringLiteral("s3cret"));
    EXPECT_EQ(JsonFileSettingsStore(folder).values().readText(QStringLiteral("service_secret")), QStringLiteral("s3cret"));
  }
  const orlimo::win::AccessList list = orlimo::win::ReadAccessList(std::filesystem::path(folder.toStdU16String()));
  const std::wstring user = orlimo::win::CurrentUserSid();
  bool userHasFullControl = false;
  for (const orlimo::win::AccessEntry& entry : list.entries) {
    if (entry.type != ACCESS_ALLOWED_ACE_TYPE) continue;
    if (entry.sid == user) userHasFullControl = (entry.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    // Everyone, Users, Authenticated Users: what an ordinary folder under a shared parent lets in.
    for (const wchar_t* others : {L"S-1-1-0", L"S-1-5-32-545", L"S-1-5-11"}) {
      EXPECT_NE(entry.sid, others) << "the settings folder lets in " << QString::fromStdWString(others).toStdString();
    }
  }
  EXPECT_TRUE(userHasFullControl);
}

}  // namespace
