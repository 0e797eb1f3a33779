#!/usr/bin/env bash
# The module exports only the entry points (VST 2.4, or VST 3 or CLAP with a
# third argument vst3 or clap); the .dll imports only Windows system DLLs.
set -euo pipefail
mode=$1 module=$2 kind=${3:-vst2}
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$mode" = wine ]; then
  dump=$(x86_64-w64-mingw32-objdump -p "$module")
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^[[:space:]]+\[/{print $NF} f&&!/^[[:space:]]+\[/{f=0}' <<<"$dump" | sort | tr '\n' ' ')
  echo "exports: $exports"
  expected="MAIN VSTPluginMain main "
  [ "$kind" = vst3 ] && expected="ExitDll GetPluginFactory InitDll "
  [ "$kind" = clap ] && expected="clap_entry "
  [ "$exports" = "$expected" ] || fail "unexpected exports: $exports"
  imports=$(grep 'DLL Name' <<<"$dump" | awk '{print tolower($3)}' | sort | tr '\n' ' ')
  echo "imports: $imports"
  for dll in $imports; do
    case "$dll" in
      kernel32.dll|user32.dll|gdi32.dll|shell32.dll|opengl32.dll|winmm.dll|msvcrt.dll|advapi32.dll|ole32.dll|comctl32.dll) ;;
      *) fail "imports a non-system DLL: $dll" ;;
    esac
  done
else
  exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
  echo "exports: $exports"
  expected="VSTPluginMain main "
  [ "$kind" = vst3 ] && expected="GetPluginFactory ModuleEntry ModuleExit "
  [ "$kind" = clap ] && expected="clap_entry "
  [ "$exports" = "$expected" ] || fail "unexpected exports: $exports"
fi
