#!/usr/bin/env bash
# Installs a build with `cmake --install` into a throwaway prefix, again over
# a changed config.ini, over a config.ini that is a link to a missing file,
# and under DESTDIR: config.ini is installed where there is none and never
# replaced or written through otherwise.
# Usage: install.sh <build folder> <source folder>
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d /tmp/tavrix-install.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
install_to() {
    cmake --install "$build" --prefix "$1" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
}

prefix="$work/prefix"
app="$prefix/lib/tavrix"
install_to "$prefix"
for file in tavrix tavrix-password tavrix-check tishi.mp3 config.ini; do
    [ -f "$app/$file" ] || fail "$file not installed"
done
cmp "$source/resources/config.ini" "$app/config.ini"
[ "$(readlink "$prefix/bin/tavrix")" = ../lib/tavrix/tavrix ] || fail "bin/tavrix link"

sed -i 's/^时间=.*/时间=5/' "$app/config.ini"
install_to "$prefix"
grep -qx '时间=5' "$app/config.ini" || fail "installing again replaced the changed config.ini"

rm "$app/config.ini"
mkdir "$work/elsewhere"
ln -s "$work/elsewhere/config.ini" "$app/config.ini"
install_to "$prefix"
[ "$(readlink "$app/config.ini")" = "$work/elsewhere/config.ini" ] || fail "the link was replaced"
[ ! -e "$work/elsewhere/config.ini" ] || fail "installing wrote through the link"

DESTDIR="$work/stage" install_to /usr
cmp "$source/resources/config.ini" "$work/stage/usr/lib/tavrix/config.ini"
echo "-- all checks passed"
