#!/usr/bin/env bash
# Installs what the build needs, builds Postlark and starts the tray program.
# Arguments are passed on (postlark --help lists them). The console checker
# is built beside it: build/bin/postlark-check.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${POSTLARK_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOSTLARK_GUI=ON >/dev/null
cmake --build build -j"${POSTLARK_JOBS:-2}" --target postlark postlark-check
exec build/bin/postlark "$@"
