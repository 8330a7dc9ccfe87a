# bash completion of mervaxo-host: its commands, each command's options and
# files where one is taken. The commands and options are read from the
# program's own --help, so they are always the program's.
_mervaxo_host()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]}
    if [[ $COMP_CWORD -eq 1 ]]; then
        local commands
        commands=$("$program" --help 2>/dev/null | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 {print $1}')
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local help
    help=$("$program" "${COMP_WORDS[1]}" --help 2>/dev/null)
    # The value of an option: a file, or something to type (no completion).
    local kind
    kind=$(awk -v o="$prev" '$1 == o && $2 ~ /^[A-Z][A-Z=|]*$/ {print $2}' <<<"$help")
    case $kind in
        FILE|PATH) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
        ?*) COMPREPLY=(); return ;;
    esac
    if [[ $cur == -* ]]; then
        local options
        options=$(awk '$1 ~ /^-/ {print $1}' <<<"$help" | tr ',' '\n' | grep '^--')
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ ${COMP_WORDS[1]} == run ]]; then
        # Scenario files and folders.
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -- "$cur"))
    else
        COMPREPLY=()
    fi
}
complete -F _mervaxo_host mervaxo-host
