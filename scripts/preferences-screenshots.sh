#!/usr/bin/env bash
# Draws the pictures of the preferences sheet and the account dialog in
# English and Simplified Chinese on a virtual X display (Xvfb), over sample
# settings in a throw-away store, into docs/.
#   scripts/preferences-screenshots.sh [build-dir]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tool="$build/tests/ui/preferences_shots"
[ -x "$tool" ] || { echo "build the target preferences_shots first" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r display <"$work/display"

for lang in en zh_CN; do
  case "$lang" in
    en) locale=en_US.UTF-8 ;;
    zh_CN) locale=zh_CN.UTF-8 ;;
  esac
  rm -rf "$work/home"
  mkdir -p "$work/home/config" "$work/home/data"
  env -u LC_ALL -u LC_MESSAGES LANG="$locale" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
      XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
      "$tool" "$root/docs" "$lang"
done
