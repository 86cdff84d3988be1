#!/usr/bin/env bash
# Installs what the build needs, builds Postlark and starts it.
# Until the tray program lands, this starts the console checker: it checks
# every account once (set one up first with --add-account; see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${POSTLARK_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${POSTLARK_JOBS:-2}" --target postlark-check
exec build/app/postlark-check "$@"
