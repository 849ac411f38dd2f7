# bash completion for tivra. Commands, options and effect names are read from
# the tool's own --help, so they always match the installed binary.

# Options that take a value (a number, a name or a file).
_tivra_takes_value() {
    case $1 in
        -o | --output-dir | -j | --jobs | -f | --format | -W | --width | -H | --height | \
        -s | --scale | -x | --x | -y | --y | -d | --degrees | -r | --red | -g | --green | \
        -b | --blue | -a | --amount | --brightness | -c | --contrast | -p | --palette | \
        --overlay | --with) return 0 ;;
    esac
    return 1
}

_tivra_commands() {
    "$1" --help 2>/dev/null | awk '
        tolower($0) ~ /^subcommands:/ { on = 1; next }
        on && /^[^ ]/ { on = 0 }
        on && NF { print $1 }'
}

_tivra_options() {
    "$1" "$2" --help 2>/dev/null | grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' | sort -u
}

_tivra_effects() {
    "$1" effect --help 2>/dev/null | awk '
        /^Effects/ { on = 1; next }
        on && /^  *[0-9]+  +[a-z]/ { print $2; next }
        on { on = 0 }'
}

_tivra() {
    local cur prev tool=$1 command="" i count=0
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The command, and how many plain words follow it (values of options skipped).
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -*) if _tivra_takes_value "${COMP_WORDS[i]}"; then i=$((i + 1)); fi ;;
            *) if [ -z "$command" ]; then command=${COMP_WORDS[i]}; else count=$((count + 1)); fi ;;
        esac
    done

    if [ -z "$command" ]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$(_tivra_commands "$tool") help" -- "$cur")
        fi
        return
    fi

    # chain IN OUT -- STEP [OPTIONS] -- STEP ...: after a --, the step's
    # command, then its options as for the command itself.
    if [ "$command" = chain ]; then
        local j
        for ((j = COMP_CWORD - 1; j > 1; j--)); do
            [ "${COMP_WORDS[j]}" = -- ] && break
        done
        if [ "$j" -gt 1 ]; then
            if [ $((j + 1)) -eq "$COMP_CWORD" ]; then
                mapfile -t COMPREPLY < <(compgen -W \
                    "resize crop rotate adjust sharpen blur effect convert remap insert" -- "$cur")
                return
            fi
            command=${COMP_WORDS[j + 1]}
            count=$((COMP_CWORD - j - 2))
        fi
    fi

    case $command in
        help)
            mapfile -t COMPREPLY < <(compgen -W "$(_tivra_commands "$tool")" -- "$cur")
            return ;;
    esac

    case $prev in
        -o | --output-dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        -p | --palette | --overlay | --with)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
    esac
    if _tivra_takes_value "$prev"; then
        return
    fi

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_tivra_options "$tool" "$command")" -- "$cur")
    elif [ "$command" = effect ] && [ "$count" -eq 0 ]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_tivra_effects "$tool")" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -o filenames -o bashdefault -F _tivra tivra
