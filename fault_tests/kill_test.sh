#!/usr/bin/env bash
# Kills primlib with SIGKILL at each of its system calls in turn, during an
# in-place delete and an in-place add on a library of 1000 primitives, run
# by the library's owner and by another user, and during a delete that moves
# the library to its backup. After each kill the library's name must hold
# the old library or the new one, byte for byte; only a kill between the
# two renames of the move leaves the old one in the backup and the new one
# in the temporary instead.
#   kill_test.sh PRIMLIB MAKE_BENCH_DATA ADD_SOURCE
# ADD_SOURCE holds primitives of IDs -100, 0 and 100 that differ from the
# bench library's, so the add replaces them.
#
# Every call of every system call after the start is a kill point, the
# exit included, so every state that the disk passes through is met.
#
# The other user (nobody) may write the directory but does not own the
# library, so the kernel's protection of hard links (fs.protected_hardlinks)
# refuses it a link to the library.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/syscall_points.sh"
require_strace
if ((EUID != 0)); then
    if [[ ${FAULT_TESTS_REQUIRED:-0} == 1 ]]; then
        echo "FAIL: the run as another user needs root, and FAULT_TESTS_REQUIRED=1"
        exit 1
    fi
    echo "SKIP: the run as another user needs root"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy that the other user may run wherever the build lies.
cp "$1" "$work/primlib"
"$2" "$work" || exit 1
cp "$3" "$work/SOURCE.PRI"
chmod 644 "$work/FULL.PRI" "$work/SOURCE.PRI"
started=$SECONDS

as_user() {  # USER COMMAND...
    if [[ $1 == owner ]]; then
        "${@:2}"
    else
        setpriv --reuid=65534 --regid=65534 --clear-groups "${@:2}"
    fi
}

fresh_directory() {  # DIR: the library and the source, owned by root
    rm -rf "$1"
    mkdir "$1"
    chmod 777 "$1"
    cp -p "$work/FULL.PRI" "$work/SOURCE.PRI" "$1/"
}

# The openat number (strace's count, the loader's calls included) of the
# second opening of the library: the backup's copy reads it.
second_library_open() {  # TRACE
    awk '$2 ~ /^openat\(/ { n++ } $2 ~ /^openat\(/ && /"FULL\.PRI"/ && ++seen == 2 { print n; exit }' "$1"
}

# The delete that moves the library to its backup: the link is refused and
# so is the copy's opening of the library (as where its permissions changed
# during the run). Set by kill_at_each_call.
moving=()

run() {  # DIR USER COMMAND STRACE_OPTION...: sets status
    local dir=$1 user=$2 command=$3
    shift 3
    local -a words extra=()
    case $command in
        delete) words=(FULL D-500,0) ;;
        add) words=(FULL A-100,100 SOURCE) ;;
        move) words=(FULL D-500,0) extra=("${moving[@]}") ;;
    esac
    (cd "$dir" && as_user "$user" strace -f "${extra[@]}" "$@" "$work/primlib" "${words[@]}" </dev/null >/dev/null 2>&1) \
        2>/dev/null
    status=$?
}

# Prints the points tried, each violation, and a last line "violations N".
kill_at_each_call() {  # COMMAND USER
    local command=$1 user=$2 syscall skipped total n points=0 broken=0 tried=
    local dir=$work/$command.$user trace=$work/$command.$user.trace new=$work/$command.$user.new
    local points_of=
    moving=()
    fresh_directory "$dir"
    : >"$trace"
    chmod 666 "$trace"
    if [[ $command == move ]]; then
        moving=(-e inject=linkat:error=EPERM)
        run "$dir" "$user" "$command" -o "$trace" -e trace=openat,linkat
        moving+=(-e inject=openat:error=EACCES:when="$(second_library_open "$trace")")
        # openat and link already carry a fault of their own.
        points_of='^(rename|renameat|unlink|unlinkat|fsync|fdatasync|close|write|lseek|read|newfstatat|fchmod|fchown|flock)$'
        fresh_directory "$dir"
        : >"$trace"
    fi
    run "$dir" "$user" "$command" -o "$trace"
    if ((status != 0)) || cmp -s "$dir/FULL.PRI" "$work/FULL.PRI"; then
        echo "$command as $user: the undisturbed run ends with status $status and no new library"
        echo "violations 1"
        return
    fi
    cp "$dir/FULL.PRI" "$new"
    while read -r syscall skipped total; do
        tried+=" $syscall $((total - skipped))"
        for ((n = skipped + 1; n <= total; n++)); do
            fresh_directory "$dir"
            run "$dir" "$user" "$command" -o /dev/null -e trace="$syscall${moving:+,openat,linkat}" \
                -e inject="$syscall:signal=KILL:when=$n"
            points=$((points + 1))
            if ((status != 128 + 9)); then
                echo "VIOLATION $command as $user: $syscall N=$n: status $status, the kill did not happen"
            elif [[ ! -e $dir/FULL.PRI && $command == move ]] && cmp -s "$dir/FULL.BAK" "$work/FULL.PRI" &&
                cmp -s "$dir/FULL.PR\$" "$new"; then
                continue  # killed between the two renames of the move: both are there
            elif [[ ! -e $dir/FULL.PRI ]]; then
                echo "VIOLATION $command as $user: killed at $syscall N=$n: the name FULL.PRI is missing"
            elif ! cmp -s "$dir/FULL.PRI" "$work/FULL.PRI" && ! cmp -s "$dir/FULL.PRI" "$new"; then
                echo "VIOLATION $command as $user: killed at $syscall N=$n: FULL.PRI is neither the old nor the new library"
            elif ! cmp -s "$dir/SOURCE.PRI" "$work/SOURCE.PRI"; then
                echo "VIOLATION $command as $user: killed at $syscall N=$n: SOURCE.PRI changed"
            else
                continue
            fi
            broken=$((broken + 1))
        done
    done < <(syscall_points "$trace" "${points_of:-.}")
    echo "$command as $user: $points kill points ($tried ); $broken violations"
    echo "violations $broken"
}

# The two users run side by side.
for user in owner other; do
    for command in delete add move; do
        kill_at_each_call "$command" "$user"
    done >"$work/$user.log" &
done
wait
violations=0
for user in owner other; do
    grep -v '^violations ' "$work/$user.log"
    violations=$((violations + $(awk '/^violations / { n += $2 } END { print n + 0 }' "$work/$user.log")))
done
echo "kill test: $violations violations, $((SECONDS - started)) s"
((violations == 0))
