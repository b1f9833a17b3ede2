/*
 * Creates folders that only the current user may open and reads Windows access lists back.
 * CreateOwnerOnlyFolder and CurrentUserSid both start from the process token's TOKEN_USER block,
 * whose SID pointer points into that same block, so the block must outlive every use of the SID.
 * CreateOwnerOnlyFolder builds a one-entry ACL, wraps it in a protected security descriptor and
 * passes it to CreateDirectoryW. ReadAccessList turns a file's descriptor into AccessList entries
 * that can be checked. Memory the system allocated with LocalAlloc is released through
 * LocalFreeDeleter.
 */
#include "platform/win/owner_only_folder.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "platform/win/text_encoding.h"
#include "platform/win/win32_error.h"

namespace orlimo::win {
namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The TOKEN_USER of the current process (its SID lives inside the same block).
std::unique_ptr<BYTE[]> CurrentTokenUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) throw Win32Error("Could not open the process token", GetLastError());
  DWORD size = 0;
  // This first call only asks for the needed size and fails by design. If even that fails, size
  // stays 0, which the ok test below catches.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<BYTE[]>(size);
  const bool ok = size != 0 && GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  // The error is taken before CloseHandle, which could overwrite it.
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!ok) throw Win32Error("Could not read the current user", error);
  return buffer;
}

std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) throw Win32Error("Could not convert a SID to text", GetLastError());
  // owned frees the system's string once it has been copied into the returned wstring.
  std::unique_ptr<void, LocalFreeDeleter> owned(text);
  return text;
}

}  // namespace

std::wstring CurrentUserSid() {
  const auto user = CurrentTokenUser();
  // user stays alive until SidText returns, because the SID points into its buffer.
  return SidText(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid);
}

bool CreateOwnerOnlyFolder(const std::filesystem::path& folder) {
  const auto user = CurrentTokenUser();
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid;

  // The ACL header plus one ACE, whose SidStart placeholder DWORD is replaced by the SID's full
  // length.
  const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  auto aclBuffer = std::make_unique<BYTE[]>(aclSize);
  PACL acl = reinterpret_cast<PACL>(aclBuffer.get());
  // The two inherit flags give every file and subfolder created inside the folder the same
  // full-control entry.
  if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, sid)) {
    throw Win32Error("Could not build the access list of " + ToUtf8(folder.wstring()), GetLastError());
  }
  SECURITY_DESCRIPTOR descriptor;
  // SE_DACL_PROTECTED keeps the parent's inheritable entries out, so the folder's single entry is
  // its whole list.
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    throw Win32Error("Could not build the security descriptor of " + ToUtf8(folder.wstring()), GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
  if (CreateDirectoryW(folder.c_str(), &attributes)) return true;
  const DWORD error = GetLastError();
  // Whatever already exists at the path is left untouched, and its access list is not checked.
  if (error == ERROR_ALREADY_EXISTS) return false;
  throw Win32Error("Could not create the folder " + ToUtf8(folder.wstring()), error);
}

AccessList ReadAccessList(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                             &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) throw Win32Error("Could not read the access list of " + ToUtf8(path.wstring()), status);
  // The DACL pointer points into descriptor, so descriptor is freed only when list has been built.
  std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);

  AccessList list;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(descriptor, &control, &revision)) list.isProtected = (control & SE_DACL_PROTECTED) != 0;
  // A null DACL differs from an empty one: an empty list yields no entries and grants nothing.
  if (!dacl) return list;  // no list at all: everyone has every right
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) throw Win32Error("Could not read an access entry of " + ToUtf8(path.wstring()), GetLastError());
    const auto* header = static_cast<ACE_HEADER*>(raw);
    AccessEntry entry;
    entry.type = header->AceType;
    entry.flags = header->AceFlags;
    // Entries of other types keep only their type and flags, with a mask of 0 and an empty SID.
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      // Allowed and denied entries share their layout: mask, then the SID.
      auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
      entry.mask = ace->Mask;
      entry.sid = SidText(&ace->SidStart);
    }
    list.entries.push_back(std::move(entry));
  }
  return list;
}

}  // namespace orlimo::win
