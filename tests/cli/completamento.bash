#!/usr/bin/env bash
# The bash completion of gpxnotes-cli, through bash-completion's own helpers, as bash calls
# it: what it offers for an option, after --output-dir, after --roadbook-paper, after
# --max-distance and --jobs, and for a file.
#
#   bash tests/cli/completamento.bash COMPLETION_SCRIPT GPXNOTES_CLI
#
# Exit status 0 passed, 1 failed, 77 skipped (bash-completion is not installed).
set -uo pipefail
completamento="$(realpath "$1")"
cli="$(realpath "$2")"
libreria=/usr/share/bash-completion/bash_completion
if [ ! -r "$libreria" ]; then
  echo "skipped: $libreria is missing (Debian: bash-completion)"
  exit 77
fi
lavoro="$(mktemp -d)"
trap 'rm -rf "$lavoro"' EXIT
mkdir -p "$lavoro/tracce/sotto" "$lavoro/uscita"
touch "$lavoro/tracce/giro.gpx" "$lavoro/tracce/GIRO2.GPX" "$lavoro/tracce/note.txt" "$lavoro/tracce/giro.wpt"

# Prints what the completion offers for the words given, the last being completed, one a
# line and sorted. compopt works only inside a completion bash runs itself: here it is a no-op.
offerte() {
  (cd "$lavoro/tracce" && bash -c '
    source "$1"
    source "$2"
    shift 2
    compopt() { :; }
    [ "$(complete -p gpxnotes-cli)" = "complete -F _gpxnotes_cli gpxnotes-cli" ] || exit 3
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _gpxnotes_cli "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    compgen -W "${COMPREPLY[*]}" | sort
  ' completamento "$libreria" "$completamento" "$@")
}

errori=0
atteso() {
  local descrizione=$1 attese=$2
  shift 2
  local trovate
  trovate="$(offerte "$@")" || { echo "FAILED: $descrizione: the completion did not run"; errori=1; return; }
  if [ "$trovate" != "$attese" ]; then
    printf 'FAILED: %s\n  expected: %s\n  offered:  %s\n' "$descrizione" "${attese//$'\n'/ }" "${trovate//$'\n'/ }"
    errori=1
  fi
}

atteso "every long option" $'--geojson\n--help\n--jobs=\n--max-distance=\n--no-clobber\n--openrally\n--output-dir=\n--preview\n--quiet\n--roadbook\n--roadbook-paper=\n--strict\n--verbose\n--version\n--wait-lock=' \
  "$cli" --
atteso "the options that begin so" $'--no-clobber' "$cli" giro.gpx --no
atteso "GPX files in either case, and folders" $'GIRO2.GPX\ngiro.gpx\nsotto' "$cli" ""
atteso "GPX files after other words" $'GIRO2.GPX\ngiro.gpx\nsotto' "$cli" -q giro.gpx ""
atteso "a folder after -o" $'sotto' "$cli" -o ""
atteso "a folder after --output-dir=" $'sotto' "$cli" --output-dir=s
atteso "the papers after --roadbook-paper" $'a4\na5\nroll' "$cli" --roadbook-paper ""
atteso "the papers after --roadbook-paper=" $'roll' "$cli" --roadbook-paper=r
atteso "nothing after --max-distance" "" "$cli" --max-distance ""
atteso "nothing after --jobs" "" "$cli" --jobs ""
atteso "nothing after -j" "" "$cli" -j ""
atteso "nothing after --wait-lock" "" "$cli" --wait-lock ""
exit "$errori"
