// POSIX host: the replacement of a file, its temporaries and the interrupts
// that remove them.
#include "host_posix_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace primlib::posix {
namespace {

// The temporaries that an interrupt removes: the new library's and the
// backup's. A name is entered before its file is made and dropped once the
// name is gone, so the handler, which may run between any two steps, never
// misses a temporary of the run. At worst it removes a name that is gone
// already, or whatever stands at a temporary's name just before the run
// would have removed it: no step needs the interrupts held.
struct Temporary {
    int directory;  // as in Place
    HostPath path;
    volatile sig_atomic_t used;
    // The file made at the name, where it is known: a run that works
    // unlocked must not rename another run's temporary at the same name.
    bool identified;
    dev_t device;
    ino_t inode;
};
Temporary temporaries[2];

Temporary* note_temporary(const Place& place) {
    for (Temporary& t : temporaries) {
        if (t.used) {
            continue;
        }
        t.directory = place.directory;
        std::strcpy(t.path, place.name);
        t.identified = false;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        t.used = 1;
        return &t;
    }
    return nullptr;
}

void forget(Temporary& t) {
    t.used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

Temporary* temporary_at(const Place& place) {
    for (Temporary& t : temporaries) {
        if (t.used && t.directory == place.directory && std::strcmp(t.path, place.name) == 0) {
            return &t;
        }
    }
    return nullptr;
}

// The entry of a temporary that the run makes again at a name it holds (a
// placeholder it made first), else a new one.
Temporary* held_temporary(const Place& place) {
    Temporary* temporary = temporary_at(place);
    if (!temporary) {
        return note_temporary(place);
    }
    temporary->identified = false;
    return temporary;
}

void identify(Temporary& temporary, const struct stat& made) {
    temporary.identified = true;
    temporary.device = made.st_dev;
    temporary.inode = made.st_ino;
}

// The file a temporary takes its attributes from, when it is a regular
// file. A directory is no file that a temporary could ever replace.
bool model_of(const char* like, struct stat& model, Place& like_place, bool& found) {
    found = false;
    if (!like) {
        return true;
    }
    if (!place_of(like, like_place)) {
        return false;
    }
    bool there = fstatat(like_place.directory, like_place.name, &model, 0) == 0;
    if (!there) {
        return is_absence(errno);
    }
    found = S_ISREG(model.st_mode);
    return !S_ISDIR(model.st_mode);
}

// Whether the name of a temporary still holds the file the run made there.
bool still_made_by_run(const Temporary& temporary) {
    struct stat info;
    return !temporary.identified ||
           (fstatat(temporary.directory, temporary.path, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            info.st_dev == temporary.device && info.st_ino == temporary.inode);
}

// The temporary at `place`, if any, is no longer the interrupt's to remove;
// false when its name no longer held the file the run made there.
bool let_go(const Place& place) {
    Temporary* temporary = temporary_at(place);
    if (!temporary) {
        return true;
    }
    bool still_ours = still_made_by_run(*temporary);
    forget(*temporary);
    return still_ours;
}

// No second names on this file system, or none allowed here (the kernel
// refuses links to another user's files where links are protected).
bool is_link_unsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV ||
           error == EMLINK;
}

}  // namespace

// Whatever stands at the name makes the exclusive creation fail, and is
// removed then; a planted link is never followed.
bool posix_create_temporary(const char* path, const char* like, FileHandle& file) {
    Place place, like_place;
    struct stat model;
    bool modelled = false;
    if (!place_of(path, place) || !model_of(like, model, like_place, modelled)) {
        return false;
    }
    Temporary* temporary = held_temporary(place);
    if (!temporary) {
        return false;
    }
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < creation_tries; ++tries) {
        // Private until it has the model's attributes.
        fd = openat(place.directory, place.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    modelled ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || (unlinkat(place.directory, place.name, 0) != 0 && !is_absence(errno)))) {
            break;
        }
    }
    struct stat made;
    if (fd >= 0 &&
        ((modelled && (!take_attributes(fd, model) ||
                       !take_extended_attributes(fd, like_place.directory, like_place.name))) ||
         fstat(fd, &made) != 0)) {
        ::close(fd);
        unlinkat(place.directory, place.name, 0);
        fd = -1;
    }
    if (fd < 0) {
        forget(*temporary);
        return false;
    }
    identify(*temporary, made);
    file = FileHandle{fd};
    return true;
}

bool posix_remove(const char* path) {
    Place place;
    return place_of(path, place) && unlinkat(place.directory, place.name, 0) == 0 && let_go(place);
}

bool posix_rename(const char* from, const char* to) {
    Place place_from, place_to;
    if (!place_of(from, place_from) || !place_of(to, place_to)) {
        return false;
    }
    Temporary* temporary = temporary_at(place_from);
    if (temporary && !still_made_by_run(*temporary)) {
        return false;
    }
    if (renameat(place_from.directory, place_from.name, place_to.directory, place_to.name) != 0) {
        return false;
    }
    if (temporary) {
        forget(*temporary);
    }
    return true;
}

LinkResult posix_link(const char* from, const char* to) {
    Place place_from, place_to;
    if (!place_of(from, place_from) || !place_of(to, place_to)) {
        return LinkResult::failed;
    }
    Temporary* temporary = held_temporary(place_to);
    if (!temporary) {
        return LinkResult::failed;
    }
    LinkResult result = LinkResult::failed;
    for (int tries = 0; tries < creation_tries; ++tries) {
        if (linkat(place_from.directory, place_from.name, place_to.directory, place_to.name, 0) == 0) {
            // Known as the run's own, as a temporary made fresh is.
            struct stat made;
            if (fstatat(place_to.directory, place_to.name, &made, AT_SYMLINK_NOFOLLOW) != 0) {
                unlinkat(place_to.directory, place_to.name, 0);
                break;
            }
            identify(*temporary, made);
            return LinkResult::linked;
        }
        if (errno != EEXIST) {
            if (is_link_unsupported(errno)) {
                result = LinkResult::unsupported;
            } else if (errno == ENOSPC || errno == EDQUOT) {
                result = LinkResult::no_room;
            }
            break;
        }
        if (unlinkat(place_to.directory, place_to.name, 0) != 0 && !is_absence(errno)) {
            break;
        }
    }
    forget(*temporary);
    return result;
}

bool posix_keep_temporary(const char* path) {
    Place place;
    return place_of(path, place) && let_go(place);
}

void remove_temporaries() {
    for (Temporary& t : temporaries) {
        if (t.used) {
            unlinkat(t.directory, t.path, 0);
        }
    }
}

// A file system that cannot sync a directory (EINVAL) has nothing to sync,
// and a directory the user may write but not read cannot be synced by them.
// A directory that the run holds is synced through its lock's descriptor,
// or else opened again through its handle.
bool posix_sync_directory_of(const char* path) {
    const char* name = nullptr;
    int fd = -1;
    if (int handle = held_directory_of(path, name); handle >= 0) {
        if (int held = held_directory_descriptor(handle); held >= 0) {
            return fsync(held) == 0 || errno == EINVAL;
        }
        fd = openat(handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        HostPath host_name;
        if (!host_directory_of(path, host_name)) {
            return false;
        }
        fd = open(host_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        return errno == EACCES;
    }
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    return ::close(fd) == 0 && synced;
}

}  // namespace primlib::posix
