# Sourced by the fault tests: which calls of a traced run are the program's.
#
# strace numbers the calls of each system call from the program's execve
# on, so the dynamic loader's calls come first. They are found in the log of
# an undisturbed `strace -f` run by the files the loader maps:
# /etc/ld.so.cache and the shared objects (paths ending in .so or .so.N). It
# opens each of them, reads, examines and maps it, and closes it again; every
# call up to the last close of such a descriptor is the loader's. The calls
# of a system call counted up to there are skipped, so the first point of
# each is the first call that the program itself makes; a program linked
# statically has no loader, and only its execve is skipped. Only the first
# process of the log is counted: the runs traced here do not fork.

# The system calls of file access whose failure a program must report.
file_syscalls='^(open|openat|openat2|creat|read|pread64|readv|write|pwrite64|writev|lseek|fstat|newfstatat|stat|lstat|statx|fsync|fdatasync|syncfs|rename|renameat|renameat2|link|linkat|symlink|symlinkat|unlink|unlinkat|mkdir|rmdir|getdents64|close|fcntl|ioctl|ftruncate|fallocate|fchmod|fchmodat|fchown|fchownat|readlink|readlinkat|access|faccessat|faccessat2|copy_file_range|sendfile|getcwd|flock)$'

# syscall_points LOG [REGEX]: prints "syscall skipped total" for each system
# call matching REGEX (the file system calls by default) that the program
# makes after the loader, skipped being the loader's share of the count.
syscall_points() {
    awk -v wanted="${2:-$file_syscalls}" '
        NR == 1 { pid = $1 }
        $1 != pid { next }
        {
            call = $0
            sub(/^[0-9]+ +/, "", call)
            if (call ~ /resumed>/ || call !~ /^[a-z0-9_]+\(/) next
            name = call
            sub(/\(.*/, "", name)
            names[++n] = name
            if ((name == "openat" || name == "open") &&
                call ~ /"(\/etc\/ld\.so\.cache|[^"]*\.so(\.[0-9]+)*)"/ && match(call, /= [0-9]+$/)) {
                loader_fd[substr(call, RSTART + 2)] = 1
            }
            if (name == "close") {
                fd = call
                sub(/^close\(/, "", fd)
                sub(/\).*/, "", fd)
                if (fd in loader_fd) { loader_end = n; delete loader_fd[fd] }
            }
        }
        END {
            # The execve that starts the program is never its own call.
            if (loader_end < 1 && names[1] == "execve") loader_end = 1
            for (i = 1; i <= n; i++) {
                total[names[i]]++
                if (i <= loader_end) skipped[names[i]]++
            }
            for (name in total) {
                if (name ~ wanted && total[name] > skipped[name] + 0) print name, skipped[name] + 0, total[name]
            }
        }' "$1" | sort
}

# require_strace: ends the test as skipped (77) where strace is missing or
# may not trace, unless FAULT_TESTS_REQUIRED=1 makes that a failure.
require_strace() {
    local why=
    if ! command -v strace >/dev/null; then
        why="strace is not installed"
    elif ! strace -f -o /dev/null true 2>/dev/null; then
        why="strace may not trace here"
    fi
    if [[ -n $why ]]; then
        if [[ ${FAULT_TESTS_REQUIRED:-0} == 1 ]]; then
            echo "FAIL: $why, and FAULT_TESTS_REQUIRED=1"
            exit 1
        fi
        echo "SKIP: $why"
        exit 77
    fi
}
