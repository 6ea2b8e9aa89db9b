# bash completion for kelvaro-sort: its options, the values of --date= and --layout=, and folders
# for INPUT and OUTPUT.

_kelvaro_sort() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --date)
            COMPREPLY=($(compgen -W 'modified taken' -- "$cur"))
            return
            ;;
        --layout)
            COMPREPLY=($(compgen -W 'YYYY-MM-DD YYYY/MM/DD YYYY/YYYY-MM-DD YYYY/MM' -- "$cur"))
            return
            ;;
        --jobs | --help | --version)
            # A number of the user's choosing, or nothing after.
            return
            ;;
    esac
    # An option of no value written with one: nothing to offer.
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--overwrite --rename --skip-identical --date= --layout= --media-only
            --jobs --progress --quiet --dry-run -n --verbose --help --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir -d
} &&
    complete -F _kelvaro_sort kelvaro-sort

# ex: filetype=sh
