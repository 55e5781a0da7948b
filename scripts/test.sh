#!/usr/bin/env bash
# Every layer of tests: the host's commands (ctest), the type check, the
# engine on real MuPDF.js (node --test), the share service against real SMTP,
# SQLite and PostgreSQL servers, and the real program end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc)

status=0
run() { echo "== $*"; "$@" || status=1; }

run bash -c "cd '$build' && ctest --output-on-failure -j $jobs"
run make --no-print-directory check
run node --test tests/engine/
QUILTERN_SHARE_BIN="$PWD/$build/service/quiltern-share" run /usr/bin/python3 -m unittest service/tests/test_service.py
QUILTERN_BIN="$PWD/$build/quiltern" run node --test --test-concurrency=1 tests/e2e/
QUILTERN_BUILD="$build" run node --test tests/package/
exit $status
