#!/bin/sh
# `cmake --install` lays out the bundle as a folder of its own: the executable, the marker, the icons,
# and nothing directly in the prefix, so a default prefix never becomes a replaceable bundle.
#     install_layout_test.sh BUILD_DIR
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
bundle="$prefix/vildra-desktop"
fail() { echo "install layout: $*" >&2; exit 1; }
[ -x "$bundle/vildra-desktop" ] || fail "no executable in the bundle folder"
[ -f "$bundle/.vildra-bundle" ] || fail "no bundle marker"
for icon in icon.png icon.ico icon.icns; do [ -s "$bundle/icons/$icon" ] || fail "icon $icon missing"; done
top=$(ls -A "$prefix")
[ "$top" = "vildra-desktop" ] || fail "the prefix holds more than the bundle folder: $top"
echo "bundle layout ok"
