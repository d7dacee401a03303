#!/usr/bin/env bash
# The printed listing through a real CUPS scheduler into PDFs.
#
#   cups_listing_test.sh THERMCONV ARTEFACT_DIR
#   cups_listing_test.sh --prerequisites
#
# Starts its own cupsd with the system configuration and adds two cups-pdf
# queues, one for A4 and one for US Letter. On each, thermconv prints the
# corners of the offered choices, 4 and 8 columns by 50 and 80 lines, with
# names for one and a half pages, and each PDF is checked: one sheet per
# listing page, every printed line holding the names of one row, the names in
# sorted order down the columns. The first page of each is left as
# ARTEFACT_DIR/listing-PAPER-CxL-page1.png for a person to look at. Exits 77
# (skipped) when no scheduler can be started here, unless
# THERMCONV_REQUIRE_CUPS=1. With --prerequisites it only checks what the
# test needs installed: it prints why the test would be skipped and exits 77,
# or prints nothing and exits 0.
set -euo pipefail
# lpstat is judged by its English text; CUPS translates it by the locale.
export LC_ALL=C

prerequisites_only=
if [[ ${1:-} == --prerequisites ]]; then
    prerequisites_only=1
else
    # Absolute, since the run changes directory and cups-pdf needs a full path.
    thermconv=$(realpath "$1")
    artefacts=$(realpath -m "$2")
fi

skip() {
    if [[ -n $prerequisites_only ]]; then
        echo "$*"
        exit 77
    fi
    if [[ ${THERMCONV_REQUIRE_CUPS:-0} == 1 ]]; then
        echo "FAILED: $*" >&2
        exit 1
    fi
    echo "SKIPPED: $*"
    exit 77
}

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

[[ $(id -u) == 0 ]] || skip "needs root to run cupsd with the system configuration"
for tool in /usr/sbin/cupsd lpadmin lpstat lp pdfinfo pdftotext pdftoppm; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (packages: cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils)"
done
[[ -x /usr/lib/cups/backend/cups-pdf ]] || skip "the cups-pdf backend is not installed (printer-driver-cups-pdf)"
[[ -z $prerequisites_only ]] || exit 0
# A scheduler that runs already is someone's: used only where the test must
# run (CI), with a queue of its own that it removes again.
use_running=
if lpstat -r 2>/dev/null | grep -q 'is running'; then
    [[ ${THERMCONV_REQUIRE_CUPS:-0} == 1 ]] ||
        skip "a CUPS scheduler is already running here; this test starts and stops its own"
    use_running=1
fi

papers=(A4 Letter)
queue_prefix=thermconv_test_$$
work=$(mktemp -d)
cupsd_pid=
# Every wait below is bounded by one deadline, well inside the test's own
# time limit, so that a hanging job still ends in clean_up.
deadline=$((SECONDS + 150))

clean_up() {
    for paper in "${papers[@]}"; do
        if [[ -n $cupsd_pid || -n $use_running ]]; then
            lpadmin -x "${queue_prefix}_$paper" 2>/dev/null || true
        fi
        rm -f "/etc/cups/cups-pdf-${queue_prefix}_$paper.conf"
    done
    if [[ -n $cupsd_pid ]]; then
        kill "$cupsd_pid" 2>/dev/null || true
        wait "$cupsd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap clean_up EXIT

time_left() {
    local left=$((deadline - SECONDS))
    echo $((left > 1 ? left : 1))
}

wait_for() {
    ((SECONDS < deadline)) || fail "$1 within 150 s"
    sleep 0.1
}

rm -rf "$artefacts"
mkdir -p "$artefacts"

if [[ -z $use_running ]]; then
    /usr/sbin/cupsd -f >"$work/cupsd.log" 2>&1 &
    cupsd_pid=$!
    for _ in $(seq 100); do
        lpstat -r 2>/dev/null | grep -q 'is running' && break
        kill -0 "$cupsd_pid" 2>/dev/null || { cupsd_pid=; skip "cupsd did not start: $(cat "$work/cupsd.log")"; }
        sleep 0.1
    done
    lpstat -r 2>/dev/null | grep -q 'is running' || skip "the scheduler did not answer within 10 s"
fi

for paper in "${papers[@]}"; do
    queue=${queue_prefix}_$paper
    mkdir -p "$artefacts/pdf/$paper"
    echo "Out $artefacts/pdf/$paper" >"/etc/cups/cups-pdf-$queue.conf"
    lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd \
        -o PageSize="$paper" -o pdftops-renderer-default=pdftocairo 2>/dev/null ||
        fail "lpadmin could not add the $paper queue"
done

# Prints COUNT names as COLUMNS x LINES on the PAPER queue and checks the PDF.
print_listing() {
    local paper=$1 columns=$2 lines=$3 count=$4
    local queue=${queue_prefix}_$paper name=$paper-${columns}x$lines
    local run=$work/$name
    local pages=$((count / (columns * lines) + 1))

    # Plain-ASCII names of 1 to 9 characters, not in sorted order in the file.
    local prefixes=(R CAP L TRANS DIODE Q SWITCH) i n
    mkdir "$run"
    for ((i = 0; i < count; ++i)); do
        n=$(((i * 97) % count))
        echo "${prefixes[n % 7]}$n"
    done >"$run/names"
    while read -r n; do
        echo "$n C1 1.0 2.0 3.0 4.0"
    done <"$run/names" >"$run/THERMLIB.DAT"
    LC_ALL=C sort "$run/names" >"$run/expected"

    (cd "$run" && printf 'y %d %d\n' "$columns" "$lines" |
        LPDEST=$queue timeout "$(time_left)" "$thermconv" >"$run/console") ||
        fail "$name: thermconv exited with status $?: $(cat "$run/console")"
    grep -q "$count records converted" "$run/console" || fail "$name: unexpected console: $(cat "$run/console")"

    while [[ -n $(lpstat -o "$queue" 2>/dev/null) ]]; do
        wait_for "$name: the job did not finish"
    done
    local pdf
    while pdf=$(find "$artefacts/pdf/$paper" -name '*.pdf' | head -n 1) && [[ -z $pdf ]]; do
        wait_for "$name: cups-pdf wrote no PDF; log: $(tail -n 20 /var/log/cups/error_log 2>/dev/null)"
    done
    mv "$pdf" "$artefacts/pdf/listing-$name.pdf"
    pdf=$artefacts/pdf/listing-$name.pdf

    local sheets
    sheets=$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')
    [[ $sheets == "$pages" ]] || fail "$name: the PDF has $sheets sheets, not $pages"

    # Each printed line is one row: as many names as the row holds. Rows read
    # across and the names run down the columns, so collecting each column of
    # a page in turn gives the sorted order. Filled cells come first in a row,
    # so token k is column k.
    pdftotext -layout "$pdf" - | awk -v pages="$pages" -v columns="$columns" -v lines="$lines" \
        -v count="$count" -v problems="$run/problems" '
        BEGIN { RS = "\f" }
        NR <= pages {
            page = NR - 1
            split("", column)
            printed = 0
            rows = split($0, line, "\n")
            for (l = 1; l <= rows; ++l) {
                cells = split(line[l], cell, " ")
                if (cells == 0) continue
                for (k = 1; k <= cells; ++k) column[k] = column[k] cell[k] "\n"
                row = printed++
                filled = 0
                for (k = 0; k < columns; ++k) if ((page * columns + k) * lines + row < count) ++filled
                if (cells != filled) print "page " NR ", line " printed ": " cells " names, not " filled >problems
            }
            for (k = 1; k <= columns; ++k) printf "%s", column[k]
        }' >"$run/printed"
    [[ ! -s $run/problems ]] || fail "$name: rows wrapped: $(head -n 5 "$run/problems")"
    diff -u "$run/expected" "$run/printed" >"$run/diff" || fail "$name: names not in order: $(head -n 20 "$run/diff")"

    pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$pdf" "$artefacts/listing-$name-page1"
    [[ -s $artefacts/listing-$name-page1.png ]] || fail "$name: pdftoppm wrote no PNG"
    echo "$name: $count names on $sheets sheets"
}

for paper in "${papers[@]}"; do
    for corner in "4 50" "4 80" "8 50" "8 80"; do
        read -r columns lines <<<"$corner"
        print_listing "$paper" "$columns" "$lines" $((columns * lines * 3 / 2))
    done
done
echo "PASSED: every corner on one sheet a page, A4 and Letter; first pages in $artefacts"
