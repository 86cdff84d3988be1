#!/usr/bin/env bash
# Draws the pictures of the status window, which stands in for the tray icon
# on desktops without a notification area, into docs/: after a check of two
# accounts (one with new mail, one whose server refuses the connection), in
# English and Chinese (docs/status-window-en.png, docs/status-window-zh_CN.png).
# They come from the X11 end-to-end test, which starts its own X display
# without a tray, a scripted mail server and the program itself.
#   scripts/status-window-screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -d "$build" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target postlark status_window_e2e_test
POSTLARK_SCREENSHOT_DIR="$PWD/docs" \
  "$build/tests/e2e/status_window_e2e_test" --gtest_filter='*PicturesOfTheStatusWindow*'
ls -l docs/status-window-en.png docs/status-window-zh_CN.png
