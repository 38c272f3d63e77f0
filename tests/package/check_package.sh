#!/usr/bin/env bash
# Builds the Debian package from a build tree with CPack and checks what a user installs:
# both programs, the desktop entry that opens CSV files with the window, the icon, and the
# dependencies that the programs load at run time without linking them.
# Usage: check_package.sh BUILD-DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures=$((failures + 1))
    fi
}

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb="$work/kelvra_${version}_amd64.deb"
check "the package is named kelvra_${version}_amd64.deb" test -f "$deb"
[ -f "$deb" ] || exit 1

field() { dpkg-deb -f "$deb" "$1"; }
check "Package: kelvra" test "$(field Package)" = kelvra
check "Version: $version" test "$(field Version)" = "$version"
check "Architecture: amd64" test "$(field Architecture)" = amd64
depends=$(field Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins qt6-translations-l10n \
    fonts-noto-cjk; do
    check "Depends names $needed" grep -q "$needed" <<<"$depends"
done

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/kelvra usr/bin/kelvra-cli; do
    check "$file is an executable" test -x "$work/root/$file"
done
desktop="$work/root/usr/share/applications/kelvra.desktop"
icon="$work/root/usr/share/icons/hicolor/scalable/apps/kelvra.svg"
check "the desktop entry is installed" test -f "$desktop"
check "the icon is an SVG image" grep -q '<svg' "$icon"
for line in 'Exec=kelvra %f' 'Icon=kelvra' 'Type=Application' \
    'MimeType=text/csv;text/tab-separated-values;' 'Name[ja]=' 'Comment[ja]='; do
    check "the desktop entry has $line" grep -qF "$line" "$desktop"
done
if command -v desktop-file-validate >/dev/null; then
    check "the desktop entry validates" desktop-file-validate "$desktop"
fi
check "kelvra-cli from the package runs" \
    sh -c "'$work/root/usr/bin/kelvra-cli' --help >/dev/null"

echo "$failures failed"
[ "$failures" -eq 0 ]
