# The manual page and the bash completion against the tool's own --help: every
# command and option --help shows is documented and completed, and the manual
# names no option the tool lacks.
tools=$(cd "$(dirname "$0")/../../tools/tivra" && pwd)
. "$(dirname "$0")/lib.sh"
MANUAL=$tools/tivra.1
COMPLETION=$tools/tivra.bash

# long_options FILE: the --options FILE names, one a line, --help left out.
long_options() {
    grep -oE -- '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' "$1" | grep -oE -- '--[a-z0-9-]+' |
        grep -vx -- '--help' | sort -u
}

# The manual's text of a section: from its heading to the next heading.
section() {
    sed 's/\\-/-/g' "$MANUAL" | awk -v h="$1" '
        $0 == h { on = 1; next }
        on && /^\.S[HS] / { exit }
        on { print }'
}

"$TIVRA" --help >help.txt 2>&1 || fail "tivra --help failed"
awk 'tolower($0) ~ /^subcommands:/ { on = 1; next } on && /^[^ ]/ { on = 0 } on && NF { print $1 }' \
    help.txt | sort >commands.txt
[ -s commands.txt ] || fail "no commands found in tivra --help"
grep -E '^\.SS ' "$MANUAL" | awk '{ print $2 }' | sort >manual-commands.txt
same "manual commands" commands.txt manual-commands.txt

section ".SH FILE OPTIONS" >file-options.txt
while read -r command; do
    "$TIVRA" "$command" --help >"help-$command.txt" 2>&1 || fail "$command --help failed"
    section ".SS $command" >"manual-$command.txt"
    long_options "help-$command.txt" >have.txt
    cat "manual-$command.txt" file-options.txt >manual-both.txt
    long_options manual-both.txt >documented.txt
    missing=$(comm -23 have.txt documented.txt)
    [ -z "$missing" ] || fail "manual: $command lacks $missing"
    long_options "manual-$command.txt" >own.txt
    extra=$(comm -13 have.txt own.txt)
    [ -z "$extra" ] || fail "manual: $command documents $extra, which $command --help lacks"
done <commands.txt

for text in "TIVRA_MAX_PIXEL_BYTES" ".SH EXIT STATUS" ".SH EXAMPLES" ".SH ENVIRONMENT"; do
    contains "manual sections" "$MANUAL" "$text"
done
if command -v groff >/dev/null; then
    groff -man -ww -z "$MANUAL" 2>groff.txt
    [ ! -s groff.txt ] || fail "groff warns about the manual: $(cat groff.txt)"
fi

# Completion: words typed so far (the last one being completed) and a word the
# candidates must hold.
. "$COMPLETION"
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tivra "$TIVRA"
    printf '%s\n' "${COMPREPLY[@]}"
}
awk '/^Effects/ { on = 1; next } on && /^ +[0-9]+ +[a-z]/ { print $2 }' help-effect.txt |
    sort >effects.txt
[ -s effects.txt ] || fail "no effect names in tivra effect --help"
effect_name=$(tail -n 1 effects.txt)
while IFS='|' read -r words want; do
    read -ra argv <<<"$words"
    [[ $words == *" " ]] && argv+=("")
    complete_words "${argv[@]}" >candidates.txt
    grep -qx -- "$want" candidates.txt ||
        fail "completion of \"$words\": no $want among $(tr '\n' ' ' <candidates.txt)"
done <<ROWS
tivra |convert
tivra |help
tivra co|copy
tivra help in|info
tivra --ver|--version
tivra effect |$effect_name
tivra effect -j 2 |$effect_name
tivra resize --sc|--scale
tivra convert --swap|--swap-rb
tivra copy --allow|--allow-short
tivra rotate -|--degrees
tivra chain a.bmp b.bmp -- |resize
tivra chain -o out a.bmp -- crop -x 1 -- |effect
tivra chain a.bmp b.bmp -- resize --sc|--scale
tivra chain a.bmp b.bmp -- effect |$effect_name
tivra chain a.bmp b.bmp -- sharpen -- |insert
tivra chain a.bmp b.bmp -- |remap
tivra chain a.bmp b.bmp -- remap --pal|--palette
tivra chain a.bmp b.bmp -- insert --overlay hel|help.txt
ROWS
# Every command and every option --help shows is offered.
while read -r command; do
    complete_words tivra "" | grep -qx -- "$command" || fail "completion lacks $command"
    long_options "help-$command.txt" >have.txt
    complete_words tivra "$command" -- | sort >offered.txt
    missing=$(comm -23 have.txt offered.txt)
    [ -z "$missing" ] || fail "completion of $command lacks $missing"
done <commands.txt
complete_words tivra effect "" | sort >offered.txt
missing=$(comm -23 effects.txt offered.txt)
[ -z "$missing" ] || fail "completion lacks the effects $missing"
# No effect after the effect name, and nothing after an option's value slot.
complete_words tivra effect sepia "" | grep -qx sepia && fail "completion offers an effect twice"
[ -z "$(complete_words tivra resize --scale "")" ] || fail "completion offers words for --scale"

finish
