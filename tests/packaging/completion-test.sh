#!/usr/bin/env bash
# kelvaro-sort's bash completion against kelvaro-sort --help: every option the help names is
# offered, and so are the values of --date= and --layout= it names; folders, and only folders, for
# INPUT and OUTPUT.
#   completion-test.sh KELVARO_SORT COMPLETION_FILE
set -uo pipefail
program=$1
completion=$2
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
    echo "bash-completion is not installed: skipped"
    exit 77
fi
help=$("$program" --help) || exit 1
. /usr/share/bash-completion/bash_completion
. "$completion"

# The words offered for LINE with the cursor at its end, its words split as readline splits them
# ('=' is a word of its own).
offered() {
    COMP_LINE=$1
    COMP_POINT=${#1}
    read -ra COMP_WORDS <<<"${1//=/ = }"
    [[ $1 == *[\ =] ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _kelvaro_sort kelvaro-sort "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
}

failures=0
check() {  # LINE EXPECTED-WORDS (one a line, sorted)
    local got
    got=$(offered "$1")
    if [ "$got" != "$2" ]; then
        echo "FAILED: '$1' offers:"
        echo "${got:-(nothing)}" | sed 's/^/    /'
        echo "  expected:"
        echo "${2:-(nothing)}" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

# The options the help names: --name, --name= for one that takes a value after '=' (--layout=LAYOUT,
# --date=taken), -n. The values of --date are the lower-case words after it.
options=$(grep -oE '(^|[][ |,])--?[a-z][a-z-]*(=[A-Za-z]+)?' <<<"$help" | sed -E 's/^[][ |,]//; s/=.*/=/' | sort -u)
dates=$(grep -oE -- '--date=[a-z]+' <<<"$help" | sed 's/--date=//' | sort -u)
layouts=$(sed -n 's/.*the date folders: //p' <<<"$help" | tr -d ' ' | tr ',' '\n' | sort)
# A build that cannot read metadata leaves --date=taken out of its help; the completion, one file
# for every build, still offers it (and that kelvaro-sort says why it refuses it).
grep -q -- '--date=taken' <<<"$help" || dates=$(printf '%s\ntaken\n' "$dates" | sort -u)
for list in options dates layouts; do
    [ -n "${!list}" ] || { echo "FAILED: found no $list in kelvaro-sort --help"; failures=$((failures + 1)); }
done

check "kelvaro-sort -" "$options"
check "kelvaro-sort --rename --date=" "$dates"
check "kelvaro-sort --layout=" "$layouts"
check "kelvaro-sort --layout YYYY/M" "$(grep '^YYYY/MM' <<<"$layouts")"
check "kelvaro-sort --date=t" "$(grep '^t' <<<"$dates")"
check "kelvaro-sort --sk" "--skip-identical"
check "kelvaro-sort --jobs " ""
check "kelvaro-sort --media-only=" ""

# INPUT and OUTPUT: folders, not files.
scratch=$(mktemp -d) && cd "$scratch" || exit 1
mkdir card cards-old
touch card.txt
check "kelvaro-sort --rename car" "$(printf 'card\ncards-old')"
check "kelvaro-sort card cards" "cards-old"
cd / && rm -r "$scratch"

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "kelvaro-sort's completion offers what its --help names"
