# Shared by the integration scripts: run_host MODE HOST ARGS... runs the host
# natively or under Wine.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=$1
# Never read or write the developer's own defaults file.
export XDG_CONFIG_HOME=${QARN_TEST_CONFIG_HOME:-$(mktemp -d)}
if [ "$mode" = wine ]; then
  . "$here/wine-env.sh"
fi
run_host() {
  if [ "$mode" = wine ]; then wine_run "$@"; else "$@"; fi
}
fail() { echo "FAIL: $*" >&2; exit 1; }
