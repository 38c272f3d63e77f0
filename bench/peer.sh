#!/usr/bin/env bash
# The `peer` scenario of script/bench: whole-process timings of `kelvra-cli inspect FILE --json`
# against DuckDB's CSV reader making the same column profile (records and non-empty values per
# column, bench/duckdb_profile.mjs) of the same file, run by node. Each pair runs the two one
# after the other, the order alternating from pair to pair, after one untimed run of each
# (the file in the page cache, node's modules read once). Prints per file the median times,
# Kelvra's MB/s, the peak resident memory of each process (the largest of the pairs), Kelvra's
# time as a ratio of DuckDB's for every pair and their median, and the verdict for a file
# marked --target: at most 0.67x DuckDB's time and at least 500 MB/s.
#
# @duckdb/node-api is installed with npm into PEER_DIR on first use; when that fails, the
# scenario is skipped with a note (exit status 0).
#
# Usage: bench/peer.sh RUNS KELVRA_CLI PEER_DIR [--target] FILE...   (from the project's root)
# Exit status 1 when a target was missed, 2 when a run failed.
set -euo pipefail

readonly duckdb_package="@duckdb/node-api@1.5.6-r.1"
readonly max_ratio=0.67
readonly min_mb_per_s=500

runs=$1
cli=$2
peer_dir=$3
shift 3

duckdb_loads() {
    [ -d "$peer_dir/node_modules" ] &&
        (cd "$peer_dir" && node -e "require('@duckdb/node-api')") >/dev/null 2>&1
}

install_duckdb() {
    duckdb_loads && return 0
    if ! command -v npm >/dev/null || ! command -v node >/dev/null; then
        script/bootstrap nodejs npm >&2 || return 1
    fi
    mkdir -p "$peer_dir"
    echo "peer: installing $duckdb_package into $peer_dir" >&2
    npm install --prefix "$peer_dir" --no-audit --no-fund --loglevel=error "$duckdb_package" \
        >"$peer_dir/npm.log" 2>&1 && duckdb_loads
}

if ! install_duckdb; then
    echo "peer: skipped: npm could not install $duckdb_package (see $peer_dir/npm.log)"
    exit 0
fi
[ -x /usr/bin/time ] || script/bootstrap time >&2
cp bench/duckdb_profile.mjs "$peer_dir/"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# timed OUTPUT MAX_STATUS COMMAND...: runs COMMAND with its standard output in OUTPUT and
# prints "SECONDS PEAK_KB", the wall-clock time and the process's peak resident memory. Fails
# when COMMAND exits with a status above MAX_STATUS.
timed() {
    local output=$1 max_status=$2
    shift 2
    local start end status=0
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$scratch/peak" "$@" >"$output" || status=$?
    end=$EPOCHREALTIME
    if ((status > max_status)); then
        echo "peer: $* failed with exit status $status" >&2
        return 2
    fi
    echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(tail -1 "$scratch/peak")"
}

# Each sets its tool's seconds and peak KiB (k_s, k_kb or d_s, d_kb) for one run on $file.
# kelvra-cli inspect exits with 1 when it reports findings.
run_kelvra() {
    timed "$scratch/kelvra.json" 1 "$cli" inspect "$file" --json >"$scratch/k"
    read -r k_s k_kb <"$scratch/k"
}
run_duckdb() {
    timed "$scratch/duckdb.json" 0 node "$peer_dir/duckdb_profile.mjs" "$file" >"$scratch/d"
    read -r d_s d_kb <"$scratch/d"
}

median() {
    tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END {
        if (NR % 2) printf "%.4f", v[(NR + 1) / 2]; else printf "%.4f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-20s %-18s %8s %4s %8s %8s %8s %9s %9s %6s  %s\n' scenario file size_MB runs \
    kelvra_s duckdb_s MB/s kelvraMB duckdbMB ratio "verdict  note"
status=0
target=no
for file; do
    if [ "$file" = "--target" ]; then
        target=yes
        continue
    fi
    run_kelvra
    run_duckdb
    kelvra_times="" duckdb_times="" ratios="" kelvra_peak=0 duckdb_peak=0
    for ((pair = 1; pair <= runs; ++pair)); do
        if ((pair % 2)); then
            run_kelvra
            run_duckdb
        else
            run_duckdb
            run_kelvra
        fi
        kelvra_times+=" $k_s" duckdb_times+=" $d_s"
        ratios+=" $(awk -v k="$k_s" -v d="$d_s" 'BEGIN { printf "%.2f", k / d }')"
        kelvra_peak=$((k_kb > kelvra_peak ? k_kb : kelvra_peak))
        duckdb_peak=$((d_kb > duckdb_peak ? d_kb : duckdb_peak))
    done
    k_median=$(median <<<"$kelvra_times")
    d_median=$(median <<<"$duckdb_times")
    ratio=$(median <<<"$ratios")
    size=$(stat -c %s "$file")
    rate=$(awk -v b="$size" -v s="$k_median" 'BEGIN { printf "%.1f", b / 1e6 / s }')
    records=$(grep -o '"row_count":[0-9]*' "$scratch/kelvra.json" | cut -d: -f2)
    duckdb_records=$(sed 's/^\[\([0-9]*\).*/\1/' "$scratch/duckdb.json")
    verdict="-"
    if [ "$target" = yes ]; then
        verdict=$(awk -v r="$ratio" -v m="$rate" -v max="$max_ratio" -v min="$min_mb_per_s" 'BEGIN {
            v = ""
            if (r > max) v = v sprintf("SLOW(>%gx DuckDB) ", max)
            if (m < min) v = v sprintf("SLOW(<%gMB/s) ", min)
            print v == "" ? "ok" : substr(v, 1, length(v) - 1) }')
        [ "$verdict" = ok ] || status=$((status > 1 ? status : 1))
    fi
    printf '%-20s %-18s %8.1f %4d %8.3f %8.3f %8.1f %9.1f %9.1f %6.2f  %s  pairs=%s rows=%s/%s\n' \
        peer "$(basename "$file")" "$(awk -v b="$size" 'BEGIN { print b / 1e6 }')" "$runs" \
        "$k_median" "$d_median" "$rate" "$(awk -v k="$kelvra_peak" 'BEGIN { print k * 1024 / 1e6 }')" \
        "$(awk -v k="$duckdb_peak" 'BEGIN { print k * 1024 / 1e6 }')" "$ratio" "$verdict" \
        "$(echo $ratios | tr ' ' ,)" "$records" "$duckdb_records"
    target=no
done
exit $status
