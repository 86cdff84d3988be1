#!/usr/bin/env bash
# Draws the Wayland tray pictures of the README into docs/: the bar with
# Postlark's icon (docs/tray-bar-wayland.png) and the menu waybar draws from
# what Postlark exports over D-Bus, Check Now sub-menu open, in English and
# Chinese (docs/tray-menu-wayland-en.png, docs/tray-menu-wayland-zh_CN.png).
# They come from the Wayland end-to-end test, which starts its own headless
# sway, waybar and session bus (as an unprivileged user when run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target postlark wayland_tray_e2e_test
LANG=C.UTF-8 POSTLARK_SCREENSHOT_DIR="$PWD/docs" \
  build/tests/e2e/wayland_tray_e2e_test --gtest_filter='*PicturesOfTheTrayAndTheMenuItDraws*'
ls -l docs/tray-bar-wayland.png docs/tray-menu-wayland-en.png docs/tray-menu-wayland-zh_CN.png
