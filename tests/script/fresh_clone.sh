#!/usr/bin/env bash
# What a newcomer gets from `git clone`: the committed project, nothing beside it. From a
# temporary clone of SOURCE this checks that
#   - nothing refers to a file outside the repository (the folder beside it, absolute paths
#     of this workplace, a root followed by ..);
#   - every path that the scripts, CI and the README's commands name exists, every command
#     the README shows is an executable script, and every shell script parses;
#   - script/bootstrap succeeds, the project configures and a small target builds;
#   - the corpus generator runs.
# Usage: fresh_clone.sh SOURCE   (exit status 77, a skip, when SOURCE is not a git checkout)
set -euo pipefail

source_dir=$1
if ! command -v git >/dev/null || ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    echo "skipped: $source_dir is not a git checkout"
    exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
clone="$scratch/kelvra"
git clone --quiet "$source_dir" "$clone"
cd "$clone"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# References outside the repository. The pattern is split so that this file does not match it.
outside='\.\.''/shared|/wor''k/|(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR|root|ROOT)\}?"?/\.\.'
if matches=$(git grep -nIE "$outside"); then
    fail "references outside the repository:"$'\n'"$matches"
fi

# Paths named by the scripts, CI and the README's command blocks (not the README's prose,
# which also names folders that appear only once something lands in them).
readme_commands=$(awk '/^```/ { block = !block; next } block' README.md)
named=$( (cat script/* .ci/* bench/*.sh; echo "$readme_commands") | sed -E 's/\$\{?(PWD|root)\}?\///g' |
    grep -oE '(^|[^A-Za-z0-9_./${-])(script|bench|fuzz|tests|core|app|cli|report|extract|ui|tools|\.ci)/[A-Za-z0-9_./-]*[A-Za-z0-9_]' |
    sed -E 's/^[^a-z.]//' | sort -u)
for path in $named; do
    [ -e "$path" ] || fail "named but missing: $path"
done
for command in $(grep -oE '^script/[A-Za-z0-9_-]+' <<<"$readme_commands" | sort -u); do
    [ -x "$command" ] || fail "the README's command $command is not an executable file"
done
for script in script/* .ci/run bench/*.sh tests/script/*.sh; do
    if head -1 "$script" | grep -q bash; then
        bash -n "$script" || fail "$script does not parse"
    fi
done

script/bootstrap || fail "script/bootstrap exited with $?"

# A debug build (the quickest to compile) of the core, configured like script/build.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if cmake -S . -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
    >"$scratch/configure.log" 2>&1; then
    cmake --build "$scratch/build" --target kelvra_core >"$scratch/build.log" 2>&1 ||
        fail "building kelvra_core failed:"$'\n'"$(tail -20 "$scratch/build.log")"
else
    fail "configuring failed:"$'\n'"$(tail -20 "$scratch/configure.log")"
fi

if python3 bench/make_corpus.py "$scratch/corpus.csv" --rows 1000 --encoding cp932; then
    lines=$(wc -l <"$scratch/corpus.csv")
    [ "$lines" -gt 1000 ] || fail "bench/make_corpus.py wrote $lines lines for 1,000 rows"
else
    fail "bench/make_corpus.py failed"
fi

if [ $failures -gt 0 ]; then
    echo "$failures failure(s) in a fresh clone of $source_dir" >&2
    exit 1
fi
echo "a fresh clone of $source_dir: no outside references, $(wc -w <<<"$named") named paths present, bootstrap, configure, kelvra_core and the corpus generator work"
