#!/usr/bin/env bash
# Runs an X11 test program on the test display (x-env.sh).
# usage: run.sh PROGRAM [ARGS...]
set -euo pipefail
. "$(dirname "$0")/../integration/x-env.sh"
exec "$@"
