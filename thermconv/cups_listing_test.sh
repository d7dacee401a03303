#!/usr/bin/env bash
# The printed listing through a real CUPS scheduler into a PDF.
#
#   cups_listing_test.sh THERMCONV ARTEFACT_DIR
#
# Starts its own cupsd with the system configuration, adds a cups-pdf queue,
# lets thermconv print 250 names as 4 columns by 50 lines, and checks the PDF:
# 2 pages, the names in sorted order down the columns. Page 1 is left as
# ARTEFACT_DIR/listing-page1.png for a person to look at. Exits 77 (skipped)
# when no scheduler can be started here, unless THERMCONV_REQUIRE_CUPS=1.
set -euo pipefail
# lpstat is judged by its English text; CUPS translates it by the locale.
export LC_ALL=C

# Absolute, since the run changes directory and cups-pdf needs a full path.
thermconv=$(realpath "$1")
artefacts=$(realpath -m "$2")

skip() {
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
# A scheduler that runs already is someone's: used only where the test must
# run (CI), with a queue of its own that it removes again.
use_running=
if lpstat -r 2>/dev/null | grep -q 'is running'; then
    [[ ${THERMCONV_REQUIRE_CUPS:-0} == 1 ]] ||
        skip "a CUPS scheduler is already running here; this test starts and stops its own"
    use_running=1
fi

queue=thermconv_test_$$
pdf_conf=/etc/cups/cups-pdf-$queue.conf
work=$(mktemp -d)
cupsd_pid=

clean_up() {
    if [[ -n $cupsd_pid || -n $use_running ]]; then
        lpadmin -x "$queue" 2>/dev/null || true
    fi
    if [[ -n $cupsd_pid ]]; then
        kill "$cupsd_pid" 2>/dev/null || true
        wait "$cupsd_pid" 2>/dev/null || true
    fi
    rm -f "$pdf_conf"
    rm -rf "$work"
}
trap clean_up EXIT

rm -rf "$artefacts"
mkdir -p "$artefacts/pdf"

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

echo "Out $artefacts/pdf" >"$pdf_conf"
lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd \
    -o PageSize=A4 -o pdftops-renderer-default=pdftocairo 2>/dev/null || fail "lpadmin could not add the queue"

# 250 plain-ASCII names of 1 to 9 characters, not in sorted order in the file.
prefixes=(R CAP L TRANS DIODE Q SWITCH)
for ((i = 0; i < 250; ++i)); do
    n=$(((i * 97) % 250))
    name=${prefixes[n % 7]}$n
    echo "$name"
done >"$work/names"
mkdir "$work/run"
while read -r name; do
    echo "$name C1 1.0 2.0 3.0 4.0"
done <"$work/names" >"$work/run/THERMLIB.DAT"
LC_ALL=C sort "$work/names" >"$work/expected"

# Bounded here, so that a hanging lp still ends in clean_up, well inside
# the test's own time limit.
(cd "$work/run" && printf 'y 4 50\n' | LPDEST=$queue timeout 60 "$thermconv" >"$work/console") ||
    fail "thermconv exited with status $?: $(cat "$work/console")"
grep -q '250 records converted' "$work/console" || fail "unexpected console: $(cat "$work/console")"

for _ in $(seq 600); do
    [[ -z $(lpstat -o "$queue" 2>/dev/null) ]] && break
    sleep 0.1
done
[[ -z $(lpstat -o "$queue" 2>/dev/null) ]] || fail "the job did not finish within 60 s"

pdf=
for _ in $(seq 100); do
    pdf=$(find "$artefacts/pdf" -name '*.pdf' | head -n 1)
    [[ -n $pdf ]] && break
    sleep 0.1
done
[[ -n $pdf ]] || fail "cups-pdf wrote no PDF; log: $(tail -n 20 /var/log/cups/error_log 2>/dev/null)"

pages=$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')
[[ $pages == 2 ]] || fail "the PDF has $pages pages, not 2"

# Rows read across, names run down the columns: collect each column of a page
# in turn. Filled cells always come first in a row, so token k is column k.
pdftotext -layout "$pdf" - | awk '
    BEGIN { RS = "\f" }
    {
        lines = split($0, line, "\n")
        columns = 0
        delete column
        for (l = 1; l <= lines; ++l) {
            cells = split(line[l], cell, " ")
            for (k = 1; k <= cells; ++k) {
                column[k] = column[k] cell[k] "\n"
                if (k > columns) columns = k
            }
        }
        for (k = 1; k <= columns; ++k) printf "%s", column[k]
    }' >"$work/printed"
diff -u "$work/expected" "$work/printed" >"$work/diff" || fail "names not in order: $(head -n 20 "$work/diff")"

pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$pdf" "$artefacts/listing-page1"
[[ -s $artefacts/listing-page1.png ]] || fail "pdftoppm wrote no PNG"
echo "PASSED: 250 names on 2 pages; page 1 in $artefacts/listing-page1.png"
