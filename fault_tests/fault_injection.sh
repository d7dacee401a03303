#!/usr/bin/env bash
# Fails each file system call of the real programs in turn, with EIO, and
# checks what every run leaves: status 1 with one message, or status 0 with
# the undisturbed result; every file that was there before byte-identical to
# before (or, after status 0, the directory as the undisturbed run left it);
# no name missing; no file left behind that the message does not name.
#   fault_injection.sh PRIMLIB THERMCONV SAMPLES_DIR
# SAMPLES_DIR holds primlib/*.PRI and thermconv/THERMLIB.DAT.
set -uo pipefail
# Signals that dump a core must leave none among the files checked.
ulimit -c 0
here=$(cd "$(dirname "$0")" && pwd)
source "$here/syscall_points.sh"
primlib=$(realpath "$1")
thermconv=$(realpath "$2")
samples=$(realpath "$3")
require_strace

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
violations=0
started=$SECONDS

# Each scenario: the files before the run, the command, its console input,
# where its message goes, the library and its backup.
setup() {  # SCENARIO DIR
    local dir=$2
    mkdir -p "$dir"
    case $1 in
        conversion)
            cp "$samples/thermconv/THERMLIB.DAT" "$dir/"
            printf 'THERMLIB.LIB of an earlier run\n' >"$dir/THERMLIB.LIB"
            ;;
        *)
            cp "$samples/primlib/GATES.PRI" "$samples/primlib/FLIPFLOP.PRI" "$dir/"
            case $1 in
                *_in_place) cp "$samples/primlib/EMPTY.PRI" "$dir/GATES.BAK" ;;
                *_to_output) cp "$samples/primlib/EMPTY.PRI" "$dir/OUT.PRI" ;;
            esac
            ;;
    esac
}

describe() {  # SCENARIO: sets command, input, message_stream, library, backup
    library=GATES.PRI backup=GATES.BAK input= message_stream=err
    case $1 in
        delete_in_place) command=("$primlib" GATES D7,12) ;;
        add_in_place) command=("$primlib" GATES A FLIPFLOP) ;;
        add_to_output) command=("$primlib" GATES A FLIPFLOP OUT) backup= ;;
        delete_to_output) command=("$primlib" GATES D7,12 OUT) backup= ;;
        conversion)
            command=("$thermconv") input=$'n\n' message_stream=out
            library=THERMLIB.LIB backup=
            ;;
    esac
}

run() {  # DIR STRACE_OPTION...: runs the command in DIR; sets status
    local dir=$1
    shift
    printf '%s' "$input" >"$work/in"
    (cd "$dir" && exec timeout 60 strace -f "$@" "${command[@]}" <"$work/in" >"$work/out" 2>"$work/err")
    status=$?
}

files_of() { find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort; }

# The message that a failed run gave, on one line.
message_text() { tr '\n' ' ' <"$work/$message_stream" | cut -c1-300; }

# primlib: "\nTEXT\n" and nothing else on standard error. thermconv: one of
# its error lines on standard output, nothing on standard error; a failing
# write to the console may take the message with it.
one_message() {  # SCENARIO INJECTED_CALL
    if [[ $1 != conversion ]]; then
        [[ $(wc -l <"$work/err") == 2 && -z $(head -n 1 "$work/err") && -n $(sed -n 2p "$work/err") &&
            $(tail -c 1 "$work/err" | wc -l) == 1 ]]
        return
    fi
    local count
    count=$(grep -cE '^(File THERMLIB\.DAT not found|Error (creating|reading|writing) file THERMLIB\.(DAT|LIB)|Error reading standard input)\.$' \
        "$work/out")
    [[ ! -s $work/err ]] || return 1
    [[ $count == 1 || ($count == 0 && $2 == "write(1,"*) ]]
}

# Prints one line per broken promise of the run in $work/run.
broken_promises() {  # SCENARIO INJECTED_CALL
    local run=$work/run before=$work/before name
    [[ -n $2 ]] || echo "no call was failed: the run did not reach the point"
    if ((status == 0)); then
        # A sync that failed is never a success: the bytes may not be there.
        [[ $2 =~ ^(fsync|fdatasync)\( ]] && echo "status 0 after a failed $2"
        (cd "$work" && diff -rq reference run >/dev/null) ||
            echo "status 0, but the files are not the undisturbed result: $(cd "$work" && diff -rq reference run | tr '\n' ' ')"
        cmp -s "$work/reference.out" "$work/out" ||
            echo "status 0, but standard output is not the undisturbed one (a failure reported as success)"
        [[ ! -s $work/err ]] || echo "status 0, but standard error is not empty"
        return
    fi
    ((status == 1)) || echo "status $status, neither 0 nor 1"
    one_message "$1" "$2" || echo "not exactly one message"
    # A step after the new library took its name (opening and syncing its
    # directory, the console, the answer to the listing question) may fail:
    # the run then reports it, and the directory holds the complete result,
    # the old library in its backup.
    if [[ $2 =~ ^(write\((1|2),|read\(0,|fsync\(|fdatasync\(|close\(|openat\(.*O_DIRECTORY) ]] &&
        (cd "$work" && diff -rq reference run >/dev/null); then
        return
    fi
    for name in $(files_of "$before"); do
        if [[ ! -e $run/$name ]]; then
            echo "$name is missing"
        elif [[ $name == "$backup" ]]; then
            cmp -s "$before/$name" "$run/$name" || cmp -s "$before/$library" "$run/$name" ||
                echo "$name holds neither the earlier backup nor the old library"
        elif ! cmp -s "$before/$name" "$run/$name"; then
            echo "$name is not as it was before"
        fi
    done
    for name in $(files_of "$run"); do
        [[ -e $before/$name ]] && continue
        [[ $name == "$backup" ]] && cmp -s "$before/$library" "$run/$name" && continue
        grep -qF -- "$name" "$work/$message_stream" || echo "$name left behind, and the message does not name it"
    done
}

fail_each_call() {  # SCENARIO
    local scenario=$1 syscall skipped total n injected promise points=0 ok=0 failed=0 other=0 broken=0 tried=
    describe "$scenario"
    rm -rf "$work/before" "$work/reference"
    setup "$scenario" "$work/before"
    cp -a "$work/before" "$work/reference"
    run "$work/reference" -o "$work/reference.trace"
    if ((status != 0)); then
        echo "$scenario: the undisturbed run ends with status $status: $(message_text)"
        violations=$((violations + 1))
        return
    fi
    cp "$work/out" "$work/reference.out"
    while read -r syscall skipped total; do
        tried+=" $syscall $((total - skipped))"
        for ((n = skipped + 1; n <= total; n++)); do
            rm -rf "$work/run"
            cp -a "$work/before" "$work/run"
            run "$work/run" -o "$work/trace" -e trace="$syscall" -e inject="$syscall:error=EIO:when=$n"
            injected=$(grep -m 1 -F '(INJECTED)' "$work/trace" | sed 's/^[0-9]* *//' | cut -c1-120)
            points=$((points + 1))
            case $status in
                0) ok=$((ok + 1)) ;;
                1) failed=$((failed + 1)) ;;
                *) other=$((other + 1)) ;;
            esac
            while IFS= read -r promise; do
                broken=$((broken + 1))
                echo "VIOLATION $scenario $syscall N=$n status $status: $promise"
                echo "    injected: $injected"
                ((status == 0)) || echo "    message: $(message_text)"
            done < <(broken_promises "$scenario" "$injected")
        done
    done < <(syscall_points "$work/reference.trace")
    echo "$scenario: $points points ($tried ): $ok status 0, $failed status 1, $other other; $broken violations"
    violations=$((violations + broken))
}

# The openat number (strace's count, the loader's calls included) of the
# second opening of the library: the backup's copy reads it.
second_library_open() {  # TRACE
    awk '$2 ~ /^openat\(/ { n++ } $2 ~ /^openat\(/ && /"GATES\.PRI"/ && ++seen == 2 { print n; exit }' "$1"
}

# An interrupt, or any other signal that ends a run and may be caught, after
# each rename of an in-place change, the old library
# backed up in each of its ways: by a second name; by a copy, where the link
# is refused; by moving it, where its second opening is refused too (its
# permissions changed during the run), or where the link finds no room. However the run ends, nothing is
# lost: GATES.PRI holds the old library or the new one, or, where the
# interrupt came between the renames of a move, the old one is GATES.BAK and
# the new one GATES.PR$; no other file is left.
interrupt_each_rename() {  # SCENARIO
    local scenario=$1 backup_way signal n open_at points=0 broken=0 name
    local -a ways
    describe "$scenario"
    for backup_way in link copy move no_room; do
        case $backup_way in
            link) ways=() ;;
            copy) ways=(-e inject=linkat:error=EPERM) ;;
            no_room) ways=(-e inject=linkat:error=ENOSPC) ;;
            move)
                rm -rf "$work/run" && setup "$scenario" "$work/run"
                run "$work/run" -o "$work/trace" -e trace=openat,linkat -e inject=linkat:error=EPERM
                open_at=$(second_library_open "$work/trace")
                ways=(-e inject=linkat:error=EPERM -e inject=openat:error=EACCES:when="$open_at")
                ;;
        esac
        rm -rf "$work/before" "$work/reference"
        setup "$scenario" "$work/before"
        cp -a "$work/before" "$work/reference"
        run "$work/reference" -o "$work/trace" -e trace=renameat "${ways[@]}"
        local renames
        renames=$(grep -c 'renameat(' "$work/trace")
        for signal in INT TERM HUP QUIT USR1 USR2 ALRM VTALRM PROF XCPU; do
            for ((n = 1; n <= renames; n++)); do
                rm -rf "$work/run"
                cp -a "$work/before" "$work/run"
                run "$work/run" -o /dev/null "${ways[@]}" -e inject=renameat:signal="$signal":when="$n"
                points=$((points + 1))
                local problem=
                if ((status != 128 + $(kill -l "$signal"))); then
                    problem="status $status, not ended by SIG$signal"
                elif [[ ! -e $work/run/$library ]]; then
                    cmp -s "$work/before/$library" "$work/run/$backup" || problem="the old library is lost"
                    cmp -s "$work/reference/$library" "$work/run/GATES.PR\$" || problem+=" the new library is lost"
                elif ! cmp -s "$work/before/$library" "$work/run/$library" &&
                    ! cmp -s "$work/reference/$library" "$work/run/$library"; then
                    problem="$library holds neither the old library nor the new one"
                fi
                for name in $(files_of "$work/run"); do
                    [[ -e $work/before/$name || $name == "$backup" ]] && continue
                    [[ $name == 'GATES.PR$' && ! -e $work/run/$library ]] && continue
                    problem+=" $name left behind"
                done
                if [[ -n $problem ]]; then
                    broken=$((broken + 1))
                    echo "VIOLATION $scenario, backup by $backup_way, SIG$signal after rename $n: $problem"
                fi
            done
        done
    done
    echo "$scenario: $points interrupts after a rename; $broken violations"
    violations=$((violations + broken))
}

for scenario in delete_in_place add_in_place add_to_output delete_to_output conversion; do
    fail_each_call "$scenario"
done
# A backup link that the file system refuses for lack of room (no inode, no
# directory space, a quota): the library moves to the backup, and the run
# leaves what the undisturbed run leaves.
link_without_room() {  # SCENARIO
    local scenario=$1 error
    describe "$scenario"
    rm -rf "$work/before" "$work/reference"
    setup "$scenario" "$work/before"
    cp -a "$work/before" "$work/reference"
    run "$work/reference" -o /dev/null
    cp "$work/out" "$work/reference.out"
    for error in ENOSPC EDQUOT; do
        rm -rf "$work/run"
        cp -a "$work/before" "$work/run"
        run "$work/run" -o /dev/null -e inject=linkat:error="$error"
        if ((status != 0)) || ! (cd "$work" && diff -rq reference run >/dev/null) ||
            ! cmp -s "$work/reference.out" "$work/out"; then
            echo "VIOLATION $scenario, link refused with $error: status $status, not the undisturbed result: $(message_text)"
            violations=$((violations + 1))
        fi
    done
}

for scenario in delete_in_place add_in_place; do
    interrupt_each_rename "$scenario"
    link_without_room "$scenario"
done
echo "fault injection: $violations violations, $((SECONDS - started)) s"
((violations == 0))
