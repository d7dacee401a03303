// Windows host: what a new file takes over from the file it replaces: its
// access rules and, where the user may give them, its owner and group.
#include "host_windows_internal.h"

#include <aclapi.h>

#include <cstring>

namespace thermconv::windows {
namespace {

// Errors of a file system that keeps no security on its files.
bool no_security_here(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Whether the new file already has the access rules `dacl`, as it does
// when they all come from the folder. Setting them again would gain
// nothing, and a host that keeps other permissions than rules would only
// lose precision.
bool has_rules(HANDLE handle, const ACL* dacl, bool& told) {
    PACL own = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &own, nullptr,
                                  &descriptor);
    told = error == ERROR_SUCCESS || no_security_here(error);
    bool same = error == ERROR_SUCCESS && own && dacl && own->AclSize == dacl->AclSize &&
                std::memcmp(own, dacl, dacl->AclSize) == 0;
    if (descriptor) {
        LocalFree(descriptor);
    }
    return same;
}

}  // namespace

bool take_security(HANDLE handle, const wchar_t* like) {
    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSID group = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_INFORMATION wanted = DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
    DWORD error = GetNamedSecurityInfoW(like, SE_FILE_OBJECT, wanted, &owner, &group, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        return no_security_here(error);
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool taken = GetSecurityDescriptorControl(descriptor, &control, &revision);
    bool told = true;
    bool same = taken && has_rules(handle, dacl, told);
    taken = taken && told;
    if (taken && !same) {
        SECURITY_INFORMATION rules =
            DACL_SECURITY_INFORMATION |
            (control & SE_DACL_PROTECTED ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
        error = SetSecurityInfo(handle, SE_FILE_OBJECT, rules, nullptr, nullptr, dacl, nullptr);
        taken = error == ERROR_SUCCESS || no_security_here(error);
    }
    if (taken) {
        error = SetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner,
                                group, nullptr, nullptr);
        taken = error == ERROR_SUCCESS || error == ERROR_INVALID_OWNER || error == ERROR_ACCESS_DENIED ||
                error == ERROR_PRIVILEGE_NOT_HELD || no_security_here(error);
    }
    LocalFree(descriptor);
    return taken;
}

}  // namespace thermconv::windows
