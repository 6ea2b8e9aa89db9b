# The README.txt of the Windows zip and installer, made from the parts of README.md between
# "<!-- windows: begin -->" and "<!-- windows: end -->", so it says what the README says:
#   awk -v version=1.0.0.1 -f readme-txt.awk README.md > README.txt
# Markdown becomes plain text for Notepad, with Windows line ends: headings underlined,
# pictures dropped, links and code marks reduced to their text.
function emit(line) {
    # One blank line at most between paragraphs.
    if (line == "" && blank) {
        return
    }
    blank = line == ""
    printf "%s\r\n", line
}
function heading(text, c,    line) {
    line = text
    gsub(/./, c, line)
    emit(text)
    emit(line)
}
function plain(text,    link) {
    while (match(text, /\[[^]]*\]\([^)]*\)/)) {  # [text](target) -> text
        link = substr(text, RSTART, RLENGTH)
        sub(/\]\(.*/, "", link)
        text = substr(text, 1, RSTART - 1) substr(link, 2) substr(text, RSTART + RLENGTH)
    }
    gsub(/\*\*/, "", text)
    gsub(/`/, "", text)
    return text
}
BEGIN {
    heading("Kelvaro " version " for Windows (x64)", "=")
    emit("")
}
/^<!-- windows: begin -->$/ { taking = 1; next }
/^<!-- windows: end -->$/ { taking = 0; next }
!taking || /^!\[/ { next }
/^##+ / {
    line = $0
    sub(/^##+ /, "", line)
    heading(plain(line), "-")
    next
}
{ emit(plain($0)) }
