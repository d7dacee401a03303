// POSIX host: what a new file takes over from the file it replaces: the
// owner and group where the user may give them, the permissions, and the
// extended attributes the user may set.
#include "host_posix_internal.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace thermconv::posix {
namespace {

// The extended attributes that a user may give a file: their own (user.*)
// and its access ACL. The others belong to the system or to its security.
bool is_kept_attribute(const char* name) {
    return std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, "system.posix_acl_access") == 0;
}

// The file system keeps none, or the user may not give this one.
bool attribute_passed_over(int error) {
    return error == EOPNOTSUPP || error == ENOTSUP || error == EPERM || error == EACCES || error == ENODATA;
}

// Room for the longest list of names and the largest value a file may have.
char attribute_names[64 * 1024];
unsigned char attribute_value[64 * 1024];

}  // namespace

bool take_attributes(int fd, const struct stat& model) {
    if (fchown(fd, model.st_uid, model.st_gid) != 0) {
        if (errno != EPERM && errno != EINVAL) {
            return false;
        }
        if (fchown(fd, static_cast<uid_t>(-1), model.st_gid) != 0 && errno != EPERM && errno != EINVAL) {
            return false;
        }
    }
    return fchmod(fd, model.st_mode & 0777) == 0;
}

// The calls that take a path reach a file in a held directory through that
// directory's handle.
bool take_extended_attributes(int fd, int model_directory, const char* model_name) {
    char model_path[PATH_MAX + 32];
    int built = model_directory == AT_FDCWD
                    ? std::snprintf(model_path, sizeof model_path, "%s", model_name)
                    : std::snprintf(model_path, sizeof model_path, "/proc/self/fd/%d/%s", model_directory, model_name);
    if (built < 0 || built >= static_cast<int>(sizeof model_path)) {
        return false;
    }
    ssize_t length = listxattr(model_path, attribute_names, sizeof attribute_names);
    if (length < 0) {
        return attribute_passed_over(errno);
    }
    for (const char* name = attribute_names; name < attribute_names + length; name += std::strlen(name) + 1) {
        if (!is_kept_attribute(name)) {
            continue;
        }
        ssize_t size = getxattr(model_path, name, attribute_value, sizeof attribute_value);
        if (size < 0 && !attribute_passed_over(errno)) {
            return false;
        }
        if (size >= 0 && fsetxattr(fd, name, attribute_value, static_cast<std::size_t>(size), 0) != 0 &&
            !attribute_passed_over(errno)) {
            return false;
        }
    }
    return true;
}

}  // namespace thermconv::posix
