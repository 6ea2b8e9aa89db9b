#!/usr/bin/env bash
# Tries the Debian package as a user gets it, on a machine where Kelvaro is not installed:
#   tools/try-package.sh build/package/kelvaro_VERSION_amd64.deb
# installs it with apt-get; checks what it installs (desktop entry and metainfo validated, manual
# pages, completion); sorts a small tree with the installed kelvaro-sort, a photo by the date it
# was taken among it, so the reader process is started from the installed program; starts the
# installed dialog offscreen; then purges the package and checks that nothing of it is left in /usr.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: tools/try-package.sh PACKAGE.deb" >&2
    exit 2
fi
deb=$(realpath "$1")
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

fail() {
    echo "try-package: FAILED: $*" >&2
    exit 1
}

if dpkg-query -W -f='${Status}' kelvaro 2>/dev/null | grep -q 'installed'; then
    fail "kelvaro is installed on this machine already; remove it first (apt-get remove --purge kelvaro)," \
         "or leave the package's try out (KELVARO_SKIP_PACKAGE=1 ./build.sh test)"
fi
# The validators of what the package installs.
for tool in desktop-file-validate:desktop-file-utils appstreamcli:appstream; do
    command -v "${tool%%:*}" >/dev/null || "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${tool#*:}" >/dev/null
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"${sudo[@]}" apt-get install -y -qq "$deb" >/dev/null
dpkg -L kelvaro >"$scratch/files"
echo "try-package: installed $(dpkg-query -W -f='${Package} ${Version}' kelvaro), $(grep -c . "$scratch/files") paths"

for path in /usr/bin/kelvaro /usr/bin/kelvaro-sort \
            /usr/share/man/man1/kelvaro.1.gz /usr/share/man/man1/kelvaro-sort.1.gz \
            /usr/share/bash-completion/completions/kelvaro-sort \
            /usr/share/applications/org.kelvaro.Kelvaro.desktop \
            /usr/share/metainfo/org.kelvaro.Kelvaro.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/org.kelvaro.Kelvaro.svg \
            /usr/share/icons/hicolor/48x48/apps/org.kelvaro.Kelvaro.png \
            /usr/share/doc/kelvaro/copyright; do
    grep -qx "$path" "$scratch/files" || fail "the package does not install $path"
done

desktop-file-validate /usr/share/applications/org.kelvaro.Kelvaro.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/org.kelvaro.Kelvaro.metainfo.xml || fail "appstreamcli validate"
echo "try-package: the installed desktop entry and metainfo are valid"

# The programs say the package's version.
version=$(dpkg-query -W -f='${Version}' kelvaro)
[ "$(kelvaro-sort --version)" = "kelvaro-sort $version" ] || fail "kelvaro-sort --version: $(kelvaro-sort --version)"
[ "$(kelvaro --version)" = "kelvaro $version" ] || fail "kelvaro --version: $(kelvaro --version)"
# The manual pages read without a warning, and say what --help says.
for program in kelvaro kelvaro-sort; do
    page=$(MANWIDTH=200 man --warnings -l "/usr/share/man/man1/$program.1.gz" 2>"$scratch/man-warnings")
    [ ! -s "$scratch/man-warnings" ] || fail "man $program: $(cat "$scratch/man-warnings")"
    grep -q -- '--version' <<<"$page" || fail "man $program does not list --version"
done
# bash finds the completion where it looks for it, by the program's name.
bash -c '. /usr/share/bash-completion/bash_completion && __load_completion kelvaro-sort && complete -p kelvaro-sort' \
    >/dev/null || fail "bash does not load the completion of kelvaro-sort"
echo "try-package: the versions, the manual pages and the completion are as installed"

# A small tree: a photo whose date taken (2019-07-14) is not the day of its last write, and a
# text file that goes by its last write.
export TZ=UTC
mkdir -p "$scratch/in/DCIM" "$scratch/in/notes"
# SOI, an APP1 Exif segment (big-endian TIFF: IFD0 pointing to an Exif IFD holding
# DateTimeOriginal "2019:07:14 10:30:00"), EOI.
jpeg='\xff\xd8\xff\xe1\x00\x48Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08'
jpeg+='\x00\x01\x87\x69\x00\x04\x00\x00\x00\x01\x00\x00\x00\x1a\x00\x00\x00\x00'
jpeg+='\x00\x01\x90\x03\x00\x02\x00\x00\x00\x14\x00\x00\x00\x2c\x00\x00\x00\x00'
jpeg+='2019:07:14 10:30:00\x00\xff\xd9'
printf "$jpeg" >"$scratch/in/DCIM/IMG_0001.JPG"
touch -d '2022-01-01 12:00' "$scratch/in/DCIM/IMG_0001.JPG"
echo "list" >"$scratch/in/notes/todo.txt"
touch -d '2021-03-04 12:00' "$scratch/in/notes/todo.txt"
# Started by name through PATH, from another folder, as a user starts it.
(cd "$scratch" && env PATH=/usr/bin:/bin kelvaro-sort --date=taken in out >"$scratch/log") ||
    fail "kelvaro-sort exited with $?: $(cat "$scratch/log")"
cat "$scratch/log"
[ -f "$scratch/out/2019-07-14/IMG_0001.JPG" ] || fail "the photo did not go to the day it was taken"
[ -f "$scratch/out/2021-03-04/todo.txt" ] || fail "the text file did not go to the day of its last write"
! grep -q "Cannot read the date taken" "$scratch/log" || fail "the reader process did not answer"

# The dialog starts offscreen and is still running when timeout ends it (status 124).
mkdir -m 700 "$scratch/home"
status=0
HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/home" QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/kelvaro \
    2>"$scratch/dialog-errors" || status=$?
[ "$status" -eq 124 ] || fail "the dialog ended with $status before it was stopped: $(cat "$scratch/dialog-errors")"
echo "try-package: the dialog ran offscreen until stopped"

"${sudo[@]}" apt-get remove --purge -y -qq kelvaro >/dev/null
! dpkg-query -W -f='${Status}' kelvaro 2>/dev/null | grep -q 'installed' || fail "kelvaro is still installed"
# Every file of the package is gone, and every folder of it too unless another package shares it.
left=()
while IFS= read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        [ -n "$(ls -A "$path")" ] || dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path")
    elif [ -e "$path" ] || [ -L "$path" ]; then
        left+=("$path")
    fi
done <"$scratch/files"
# Nor anything else of its name (/usr/local is the user's own installs).
while IFS= read -r path; do
    left+=("$path")
done < <(find /usr -path /usr/local -prune -o -iname '*kelvaro*' -print)
[ ${#left[@]} -eq 0 ] || fail "left in /usr after the purge: ${left[*]}"
echo "try-package: purged, nothing of it left in /usr"
