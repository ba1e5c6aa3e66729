#!/usr/bin/env bash
# wrendesk-cli's bash and zsh completions (written from its --help at build
# time), each loaded into a shell started here without any start-up file:
# each row is a command line being typed (the cursor at its end) and words
# the completion must offer, or must not offer after "!". zsh's completion
# system is stood in for by its three calls the function makes (compadd,
# _files, _message) and matches what they offer against the word typed.
#   test_completion.sh BASH_COMPLETION_FILE ZSH_COMPLETION_FILE
set -uo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
completion=$(absolute "$1")
zsh_completion=$(absolute "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/work/logs" && touch "$scratch/work/pkg.zip" "$scratch/work/user.csv"

# complete_bash LINE: what bash's completion of LINE offers, one word per line.
complete_bash() {
  (cd "$scratch/work" && bash --norc --noprofile -c '
    source "$1" || exit 1
    read -r -a COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$2 COMP_POINT=${#2}
    spec=$(complete -p wrendesk-cli) || exit 1
    fn=$(sed -n "s/.*-F \([^ ]*\) .*/\1/p" <<<"$spec")
    "$fn" wrendesk-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$1")
}

# complete_zsh LINE: the same from the zsh completion function.
complete_zsh() {
  (cd "$scratch/work" && zsh -f -c '
    # As zsh does, the words offered are matched against what is typed ($PREFIX).
    compadd() { [[ $1 == -- ]] && shift; local w; for w in "$@"; do [[ $w == "$PREFIX"* ]] && print -r -- $w; done; return 0 }
    _files() { if [[ ${1-} == -/ ]]; then print -rl -- $PREFIX*(N/); else print -rl -- $PREFIX*(N); fi }
    _message() { : }
    words=(${(z)2})
    [[ $2 == *" " ]] && words+=("")
    CURRENT=${#words}
    PREFIX=${words[CURRENT]}
    source "$1"' _ "$zsh_completion" "$1")
}

fail=0
check() { # LINE WORD... (!WORD: must not be offered)
  local line=$1 got w
  shift
  got=$(complete_$shell "$line") || { echo "FAIL: $shell '$line': the completion did not load"; fail=1; return; }
  for w in "$@"; do
    if [[ $w == !* ]]; then
      grep -qx -- "${w#!}" <<<"$got" && { echo "FAIL: $shell '$line' offers ${w#!}"; fail=1; }
    else
      grep -qx -- "$w" <<<"$got" || { echo "FAIL: $shell '$line' does not offer $w (offers: $(tr '\n' ' ' <<<"$got"))"; fail=1; }
    fi
  done
}

command -v zsh >/dev/null || { echo "FAIL: zsh is not installed (scripts/setup.sh installs it)"; fail=1; }
for shell in bash zsh; do
  command -v $shell >/dev/null || continue
  check "wrendesk-cli " list info params download erase ras clock serial tag advertise reset dfu sense gps-update plot '!--json'
  check "wrendesk-cli par" params '!list'
  check "wrendesk-cli --device 2 in" info '!2'
  check "wrendesk-cli --json --timeout 5 " list params '!5'
  check "wrendesk-cli params " get set '!list'
  check "wrendesk-cli ras " collect erase
  check "wrendesk-cli tag " get set
  check "wrendesk-cli params get " user pwi sys mode cal
  check "wrendesk-cli params set s" sys '!user'
  check "wrendesk-cli params set sys " logs pkg.zip user.csv
  check "wrendesk-cli dfu p" pkg.zip '!user.csv'
  check "wrendesk-cli --" --device --interface --ini --json --yes --timeout --quiet --lang --help --version '!--erase'
  check "wrendesk-cli download --" --dir --erase --device --yes '!--motion'
  check "wrendesk-cli sense --" --seconds --motion --format --json '!--erase'
  check "wrendesk-cli --interface " usb dongle agent '!list'
  check "wrendesk-cli --lang " ja en
  check "wrendesk-cli sense --format " csv jsonl
  check "wrendesk-cli --ini " logs pkg.zip user.csv '!list'
  check "wrendesk-cli download --dir " logs '!pkg.zip'
  check "wrendesk-cli --timeout " '!list' '!--json'
  check "wrendesk-cli advertise set --" --id --uuid --power
  check "wrendesk-cli archive " import bands export '!list'
  check "wrendesk-cli archive export --kind " 1s 1m ras 96ms user
  check "wrendesk-cli archive export --band WR2SIM000001 --" --from --to --kind --format '!--erase'
done

[ "$fail" -eq 0 ] && echo "completion: all checks passed"
exit "$fail"
