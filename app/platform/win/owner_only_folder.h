#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orlimo::win {

// A folder that only its user can open: "readable by its user only" on NTFS, where mode bits mean
// nothing and a new folder would otherwise inherit whatever its parent grants (an administrator's
// tools folder, a shared drive). Its access list is protected from inheritance and holds a single
// entry: full control for the current user, inherited by every file and folder made inside it,
// so the settings file and its lock (and each replacement of the file) are the user's only too.

// Creates `folder` (its parent must exist) with that access list from the first moment, so there
// is no instant at which others could open it. Returns false when something already exists at
// that path, which is left as it is. Throws Win32Error with the system's reason otherwise.
bool CreateOwnerOnlyFolder(const std::filesystem::path& folder);

// The current user's SID as text ("S-1-5-21-…"). Throws Win32Error.
std::wstring CurrentUserSid();

// One entry of an access list, as read back.
struct AccessEntry {
  BYTE type = 0;   // ACCESS_ALLOWED_ACE_TYPE, ACCESS_DENIED_ACE_TYPE, …
  BYTE flags = 0;  // OBJECT_INHERIT_ACE, CONTAINER_INHERIT_ACE, INHERITED_ACE, …
  ACCESS_MASK mask = 0;
  std::wstring sid;
};

struct AccessList {
  bool isProtected = false;  // SE_DACL_PROTECTED: nothing inherited from the parent
  std::vector<AccessEntry> entries;
};

// The access list of a file or folder as the system reports it. Throws Win32Error.
AccessList ReadAccessList(const std::filesystem::path& path);

}  // namespace orlimo::win
