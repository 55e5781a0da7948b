#!/usr/bin/env bash
# Every layer of tests: the host's commands (ctest), the type check, the
# engine on real MuPDF.js (node --test), the share service against real SMTP,
# SQLite and PostgreSQL servers, the real program end to end, and installing.
# The share service's tests wait mostly on their mail and database servers, so
# they run beside the end-to-end layer; their output follows it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc)

status=0
run() { echo "== $*"; "$@" || status=1; }

run bash -c "cd '$build' && ctest --output-on-failure -j $jobs"
run make --no-print-directory check
run node --test tests/engine/

service_log=$(mktemp)
trap 'rm -f "$service_log"' EXIT
QUILTERN_SHARE_BIN="$PWD/$build/service/quiltern-share" \
  /usr/bin/python3 -m unittest service/tests/test_service.py >"$service_log" 2>&1 &
service_pid=$!

QUILTERN_BIN="$PWD/$build/quiltern" run node --test --test-concurrency=1 tests/e2e/

echo "== the share service (service/tests)"
if wait "$service_pid"; then tail -n 5 "$service_log"; else cat "$service_log"; status=1; fi

QUILTERN_BUILD="$build" run node --test tests/package/
exit $status
