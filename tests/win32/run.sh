#!/usr/bin/env bash
# Runs the Win32 test program under Wine; the plug-in DLL whose resources it
# inspects is passed in QARN_DLL. Usage: run.sh qarn_win32_tests.exe QarnAnalyzer.dll
set -euo pipefail
exe=$1
dll=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../integration/wine-env.sh"
[ -f "$exe" ] || { echo "missing $exe: configure the Windows tree with -DQARN_WIN32_TESTS=ON" >&2; exit 1; }
QARN_DLL=$(winepath -w "$dll" 2>/dev/null)
export QARN_DLL
wine "$exe" --gtest_brief=1
