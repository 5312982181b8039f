#!/usr/bin/env bash
# Regenerates the performance figures of the README in one command:
#   scripts/perf-report.sh            (from anywhere in the repository)
# It builds Release (in build/perf, or $BUILD_DIR), runs orvane_compare once (Orvane, libxml2, pugixml and
# tinyxml2 on the same generated documents), and writes into docs/perf/:
#   compare.csv      every figure of the run (one row per document, library and operation)
#   compare.md       the same as a Markdown table
#   compare.txt      the program's printed table and the goals it checked
#   throughput.svg   MB/s against document size, drawn from compare.csv with gnuplot
#   python.md        the Python package beside xml.etree.ElementTree (python/bench/compare_etree.py)
# Needs: cmake, ninja, a C++20 compiler, libxml2, pugixml, tinyxml2, the Python wheel's packages
# (scripts/deps.sh bench and python) and gnuplot.
# Arguments are passed to orvane_compare (e.g. --quick for a short trial, --runs 7).
# PLOT_ONLY=1 skips building and measuring and redraws throughput.svg from the existing compare.csv.
# The run takes a few minutes and about 2 GB of memory; an otherwise idle machine gives steadier figures.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/perf}"
out="${OUT_DIR:-$root/docs/perf}"
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh" perf-report

for tool in cmake ninja gnuplot; do
    command -v "$tool" >/dev/null || die "$tool is missing (Debian: apt-get install $tool)"
done

if [ -z "${PLOT_ONLY:-}" ]; then
cmake -S "$root" --preset perf -B "$build" >/dev/null
cmake --build "$build" --target orvane_compare
[ -x "$build/bench/compare/orvane_compare" ] ||
    die "orvane_compare was not built (pugixml or tinyxml2 missing? run scripts/deps.sh)"

mkdir -p "$out"
"$build/bench/compare/orvane_compare" --csv "$out/compare.csv" --markdown "$out/compare.md" "$@" | tee "$out/compare.txt"

# The Python package beside xml.etree.ElementTree: its wheel in a scratch virtual environment.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
wheel="$(PYTHON=$py bash "$root/scripts/python-wheel.sh" "$build/wheel" | tail -n 1)"
rm -rf "$build/python-venv"
"$py" -m venv "$build/python-venv"
"$build/python-venv/bin/python" -m pip install --quiet --disable-pip-version-check --no-index "$wheel"
(cd "$build" && "$build/python-venv/bin/python" "$root/python/bench/compare_etree.py" --markdown "$out/python.md")
fi

# One data file per panel and library: input MB and MB/s of the generated documents of mixed content.
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
awk -F, -v dir="$data" 'NR > 1 && $2 == "mixed" && ($6 == "load" || $6 == "save") && $12 != "" {
    lib = $5; gsub(/[^A-Za-z0-9]+/, "_", lib)
    print $4 / 1e6, $12 > (dir "/" $6 "-" $3 "-" lib ".dat")
}' "$out/compare.csv"
for f in "$data"/*.dat; do sort -g -o "$f" "$f"; done

cores="$(nproc)"
when="$(date -u +%Y-%m-%d)"
gnuplot <<GNUPLOT
set terminal svg size 1000,760 dynamic font "sans,12" background "white"
set output "$out/throughput.svg"
set datafile separator " "
set logscale xy
set grid
set key top left opaque font ",10" spacing 1.1
set xlabel "document size (MB)"
set ylabel "MB/s"
set xrange [0.8:130]
set xtics (1, 2, 5, 10, 20, 50, 100)
set style line 1 lc rgb "#c0392b" lw 2.5 pt 7
set style line 2 lc rgb "#e67e22" lw 2.5 pt 5 dt 2
set style line 3 lc rgb "#2471a3" lw 1.5 pt 9
set style line 4 lc rgb "#1e8449" lw 1.5 pt 11
set style line 5 lc rgb "#7d3c98" lw 1.5 pt 13
set style line 6 lc rgb "#7f8c8d" lw 1.5 pt 3 dt 3
set multiplot layout 2,2 title "Orvane beside libxml2, pugixml and tinyxml2: $cores cores (one used), $when"
do for [panel in "load-compact load-indented save-compact save-indented"] {
    set title sprintf("%s, %s documents (MB/s of %s)", panel[1:4], panel[6:*], panel[1:4] eq "load" ? "input" : "output")
    peers = "$data/".panel
    if (panel[1:4] eq "save") {
        set key top left
        set yrange [50:40000]
        plot peers."-Orvane_unique_.dat" w lp ls 1 t "Orvane (unique)", \
             peers."-Orvane_repeated_.dat" w lp ls 2 t "Orvane (repeated)", \
             peers."-libxml2.dat" w lp ls 3 t "libxml2", \
             peers."-pugixml.dat" w lp ls 4 t "pugixml", \
             peers."-tinyxml2.dat" w lp ls 5 t "tinyxml2", \
             peers."-memcpy.dat" w lp ls 6 t "memcpy (fresh pages)"
    } else {
        set key top right
        set yrange [10:20000]
        plot peers."-Orvane_unique_.dat" w lp ls 1 t "Orvane (unique)", \
             peers."-Orvane_repeated_.dat" w lp ls 2 t "Orvane (repeated)", \
             peers."-libxml2.dat" w lp ls 3 t "libxml2", \
             peers."-pugixml.dat" w lp ls 4 t "pugixml", \
             peers."-tinyxml2.dat" w lp ls 5 t "tinyxml2"
    }
}
unset multiplot
GNUPLOT
say "wrote $out/compare.csv, compare.md, compare.txt and throughput.svg"
