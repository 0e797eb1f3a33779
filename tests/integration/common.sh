# Shared by the integration scripts: run_host MODE HOST ARGS... runs the host
# natively or under Wine.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=$1
if [ "$mode" = wine ]; then
  . "$here/wine-env.sh"
fi
run_host() {
  if [ "$mode" = wine ]; then wine_run "$@"; else "$@"; fi
}
fail() { echo "FAIL: $*" >&2; exit 1; }
