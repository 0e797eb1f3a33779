#!/usr/bin/env bash
# Runs a release check with an X display (the caller's, or the shared Xvfb)
# and a defaults folder of its own, never the developer's.
set -euo pipefail
. "$(dirname "$0")/../integration/x-env.sh"
export XDG_CONFIG_HOME=${QARN_TEST_CONFIG_HOME:-$(mktemp -d)}
exec "$@"
