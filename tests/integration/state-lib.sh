# Sourced by the state scripts: builds chunks record by record in hex and
# wraps them in .fxb / .fxp files, so the tests do not depend on the writer
# they check. All chunk fields are little-endian, the file headers big-endian.
# The native plug-in's questions are answered on standard error (one line
# each, QARN_DIALOG_ANSWER from qarn-host), not in X11 dialogs.
if [ "$mode" != wine ]; then unset DISPLAY; fi
le16() { printf '%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
be32() { printf '%08x' $(($1 & 0xffffffff)); }
# Text as hex, cut or zero-padded to $2 bytes.
text_hex() {
  local hex
  hex=$(printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n')
  hex=${hex:0:$(($2 * 2))}
  while [ ${#hex} -lt $(($2 * 2)) ]; do hex+=00; done
  printf '%s' "$hex"
}
chunk_header() { printf '753d8c28%s%s' "$(le16 "${1:-5}")" "$(le16 "${2:-0}")"; }
rec_value() { printf '00%02x%s' "$1" "$(le16 "$2")"; }
rec_map() { printf '01%02x%s' "$1" "$(le16 "$2")"; }
rec_program() { printf '02%02x%s' "$1" "$(text_hex "$2" 24)"; }
rec_owner() { printf '04%s' "$(text_hex "$1" 31)"; }
# hex_out HEX: the bytes to standard output; hex_to_file HEX FILE
hex_out() { printf "$(sed 's/../\\x&/g' <<<"$1")"; }
hex_to_file() { hex_out "$1" >"$2"; }
# make_fxb CHUNK_HEX FILE: a bank file for the analyzer (unique ID 0xC00D3DBD).
make_fxb() {
  local n=$((${#1} / 2)) future=""
  while [ ${#future} -lt 248 ]; do future+=00; done
  hex_to_file "$(printf '43636e4b%s46424368%s%s%s%s%s%s%s%s' "$(be32 $((152 + n)))" "$(be32 2)" \
    "$(be32 0xC00D3DBD)" "$(be32 1)" "$(be32 1)" "$(be32 0)" "$future" "$(be32 "$n")" "$1")" "$2"
}
# The chunk of a .fxb (from byte 160) or .fxp (from byte 60) in hex.
file_chunk_hex() { od -An -tx1 -v -j "$2" "$1" | tr -d ' \n'; }
