// The system's own modules and the functions of this layer they export by name.
#include <iterator>

#include "compat/win32/accounts.h"
#include "compat/win32/handles.h"
#include "compat/win32/module_internal.h"
#include "compat/win32/netapi.h"
#include "compat/win32/security.h"
#include "compat/win32/volumes.h"
#include "compat/win32/wnet.h"
#include "compat/winsock/winsock.h"
#include "compat/base/winerror.h"

namespace {

// Deduces the function's own type, so each entry below is written as proc(Name) whatever the
// signature. Whoever takes the FARPROC back must cast it to that exact type before calling,
// because a call through any other function type is undefined.
template <typename F>
FARPROC proc(F* f) {
  // Through void(*)(), the type every function pointer converts through without a warning.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

// Exports of kernel32.dll: each name is paired with this layer's own implementation of that
// function. Each table here keeps its names in byte order, upper case before lower, which is why
// gethostbyname ends the ws2_32 list.
const compat_module_export kernel32[] = {
    {"CloseHandle", proc(CloseHandle)},
    {"GetComputerNameA", proc(GetComputerNameA)},
    {"GetCurrentThread", proc(GetCurrentThread)},
    {"GetLastError", proc(GetLastError)},
    {"GetModuleHandleA", proc(GetModuleHandleA)},
    {"GetModuleHandleW", proc(GetModuleHandleW)},
    {"GetProcAddress", proc(GetProcAddress)},
    {"SetLastError", proc(SetLastError)},
};

const compat_module_export advapi32[] = {
    {"AccessCheck", proc(AccessCheck)},
    {"CopySid", proc(CopySid)},
    {"EqualSid", proc(EqualSid)},
    {"GetFileSecurityW", proc(GetFileSecurityW)},
    {"GetLengthSid", proc(GetLengthSid)},
    {"GetSecurityDescriptorDacl", proc(GetSecurityDescriptorDacl)},
    {"GetSecurityDescriptorGroup", proc(GetSecurityDescriptorGroup)},
    {"GetSecurityDescriptorLength", proc(GetSecurityDescriptorLength)},
    {"GetSecurityDescriptorOwner", proc(GetSecurityDescriptorOwner)},
    {"ImpersonateSelf", proc(ImpersonateSelf)},
    {"InitializeSecurityDescriptor", proc(InitializeSecurityDescriptor)},
    {"IsValidSecurityDescriptor", proc(IsValidSecurityDescriptor)},
    {"IsValidSid", proc(IsValidSid)},
    {"LookupAccountNameA", proc(LookupAccountNameA)},
    {"LookupAccountNameW", proc(LookupAccountNameW)},
    {"LookupAccountSidA", proc(LookupAccountSidA)},
    {"LookupAccountSidW", proc(LookupAccountSidW)},
    {"OpenThreadToken", proc(OpenThreadToken)},
    {"RevertToSelf", proc(RevertToSelf)},
    {"SetFileSecurityW", proc(SetFileSecurityW)},
    {"SetSecurityDescriptorGroup", proc(SetSecurityDescriptorGroup)},
    {"SetSecurityDescriptorOwner", proc(SetSecurityDescriptorOwner)},
};

const compat_module_export mpr[] = {
    {"WNetCloseEnum", proc(WNetCloseEnum)},
    {"WNetEnumResourceA", proc(WNetEnumResourceA)},
    {"WNetEnumResourceW", proc(WNetEnumResourceW)},
    {"WNetGetConnectionW", proc(WNetGetConnectionW)},
    {"WNetOpenEnumA", proc(WNetOpenEnumA)},
    {"WNetOpenEnumW", proc(WNetOpenEnumW)},
};

const compat_module_export netapi32[] = {
    {"NetApiBufferFree", proc(NetApiBufferFree)},
    {"NetRemoteTOD", proc(NetRemoteTOD)},
};

const compat_module_export ws2_32[] = {
    {"WSACleanup", proc(WSACleanup)},
    {"WSAGetLastError", proc(WSAGetLastError)},
    {"WSASetLastError", proc(WSASetLastError)},
    {"WSAStartup", proc(WSAStartup)},
    {"gethostbyname", proc(gethostbyname)},
};

// One record per module: its file name, its export table and the table's length. std::size takes
// the length from the array, so adding an entry needs no count kept in step.
const compat_system_module modules[] = {
    {"kernel32.dll", kernel32, std::size(kernel32)}, {"advapi32.dll", advapi32, std::size(advapi32)},
    {"mpr.dll", mpr, std::size(mpr)},                {"netapi32.dll", netapi32, std::size(netapi32)},
    {"ws2_32.dll", ws2_32, std::size(ws2_32)},
};

}  // namespace

// Hands out the static table and writes its length through `count`. The tables have static
// storage, so the returned pointer stays valid for the life of the process.
const compat_system_module* compat_system_modules(size_t& count) {
  count = std::size(modules);
  return modules;
}
