#!/bin/sh
# Writes the manual page kbacq(1) from kbacq's own help texts: the top-level --help through
# help2man, and each subcommand's --help as a section of its own, so that the page lists every
# command, option and exit code the program has and cannot differ from it.
# Usage: kbacq-manual.sh KBACQ HELP2MAN VERSION INCLUDE OUTPUT
set -eu
kbacq=$1 help2man=$2 version=$3 include=$4 output=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Roff text: backslashes and minus signs escaped, no line taken for a request.
roff() {
    sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

"$kbacq" --help > "$work/top"
# The block of exit codes from its first line to the blank line after it.
exit_codes() { awk '/^Exit codes:$/ { inside = 1 } inside { print } inside && /^$/ { exit }' "$1"; }
exit_codes "$work/top" > "$work/top-exit-codes"
# The subcommands are those the top-level help lists: nothing is named twice.
commands=$(awk '/^[^ ].*:$/ { inside = ($0 == "Subcommands:"); next }
                inside && /^  [a-z]/ { print $1 }' "$work/top")
[ -n "$commands" ] || { echo "kbacq-manual.sh: kbacq --help lists no subcommands" >&2; exit 1; }

{
    cat "$include"
    echo "[COMMANDS]"
    for command in $commands; do
        "$kbacq" "$command" --help > "$work/command" || {
            echo "kbacq-manual.sh: kbacq $command --help failed" >&2; exit 1; }
        # A subcommand that repeats the program's exit codes leaves them to the section above.
        if exit_codes "$work/command" | cmp -s - "$work/top-exit-codes"; then
            awk '/^Exit codes:$/ { skip = 1 } !skip { print } skip && /^$/ { skip = 0 }' \
                "$work/command" > "$work/trimmed"
            mv "$work/trimmed" "$work/command"
        fi
        roff < "$work/command" | awk '
            function flush() {
                if (term != "") { print ".TP"; print "\\fB" term "\\fR"; print text }
                term = ""; text = ""
            }
            /^Usage: / { sub(/^Usage: /, ""); print ".SS \"" $0 "\""; print description; next }
            /^[^ ].*:$/ { flush(); print ".PP"; print "\\fI" $0 "\\fR"; next }
            /^$/ { flush(); next }
            /^    / { sub(/^ +/, ""); text = (text == "" ? $0 : text " " $0); next }
            /^  / {
                flush(); sub(/^  /, "")
                split_at = match($0, /  +/)
                if (split_at) { term = substr($0, 1, split_at - 1); text = substr($0, split_at + RLENGTH) }
                else term = $0
                next
            }
            { description = (description == "" ? $0 : description " " $0) }
            END { flush() }'
    done
} > "$work/include"

"$help2man" --no-info --section=1 --version-string="$version" \
    --name="cameras, parameters and frames through the Korbelanti acquisition interface" \
    --include="$work/include" --output="$work/kbacq.1" "$kbacq"
gzip -9n < "$work/kbacq.1" > "$output"
