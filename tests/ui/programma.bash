#!/usr/bin/env bash
# The desktop program as a process: --help and --version answered without a display, in the
# user's language, and anything else there with one line that says what to do instead; a
# wrong option refused in one line; and, on Qt's offscreen platform,
# started on two GPX files as a file manager starts it, both converted without a file
# dialog, the program then waiting on its question.
#
#   bash tests/ui/programma.bash GPXNOTES FIXTURES_FOLDER VERSION
set -uo pipefail
programma="$(realpath "$1")"
dati="$(realpath "$2")"
versione=$3

lavoro="$(mktemp -d)"
pid=""
fine() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$lavoro"
}
trap fine EXIT
errori=0
fallito() {
  echo "FAILED: $*"
  errori=1
}

# No display, no platform chosen, no settings of the user.
senza_schermo() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL -u LC_MESSAGES -u LANGUAGE \
    HOME="$lavoro" XDG_CONFIG_HOME="$lavoro/config" "$@"
}

for caso in "it_IT.UTF-8|Uso: gpxnotes [FILE.gpx]..." "es_ES.UTF-8|Uso: gpxnotes [ARCHIVO.gpx]..." \
            "C|Usage: gpxnotes [FILE.gpx]..."; do
  lingua=${caso%%|*}
  attesa=${caso#*|}
  uscita="$(senza_schermo LANG="$lingua" "$programma" --help 2>&1)"
  stato=$?
  ((stato == 0)) || fallito "--help under $lingua: status $stato: $uscita"
  [ "$(head -1 <<<"$uscita")" = "$attesa" ] || fallito "--help under $lingua: $(head -1 <<<"$uscita")"
done
uscita="$(senza_schermo LANG=C "$programma" --version 2>&1)"
[ "$uscita" = "gpxnotes $versione" ] || fallito "--version: $uscita"

# Anything else without a display: the hint of scripts/run, with the programs' own names, in
# one line on standard error and status 1, before the toolkit can abort.
run="$(dirname "$(realpath "$0")")/../../scripts/run"
suggerimento="$(senza_schermo "$run" 2>&1)"
suggerimento="${suggerimento/#scripts\/run:/gpxnotes:}"
suggerimento="${suggerimento/scripts\/run FILE.gpx/gpxnotes-cli FILE.gpx}"
[[ $suggerimento == "gpxnotes: the desktop program needs a display"*"gpxnotes-cli FILE.gpx ..." ]] \
  || fallito "scripts/run gives no hint to compare with: $suggerimento"
for caso in "C|$suggerimento" "it_IT.UTF-8|gpxnotes: il programma con le finestre ha bisogno di uno schermo" \
            "es_ES.UTF-8|gpxnotes: el programa con ventanas necesita una pantalla"; do
  lingua=${caso%%|*}
  attesa=${caso#*|}
  for parole in "$dati/giro.gpx" ""; do
    uscita="$(senza_schermo LANG="$lingua" "$programma" $parole 2>"$lavoro/errori.txt")"
    stato=$?
    errori_detti="$(cat "$lavoro/errori.txt")"
    ((stato == 1)) || fallito "no display, $lingua, '$parole': status $stato: $errori_detti"
    [ -z "$uscita" ] || fallito "no display, $lingua: standard output: $uscita"
    [ "$(wc -l <"$lavoro/errori.txt")" -eq 1 ] || fallito "no display, $lingua: not one line: $errori_detti"
    [[ $errori_detti == "$attesa"* ]] || fallito "no display, $lingua: $errori_detti"
  done
done

mkdir -m 700 "$lavoro/runtime"
# Called only in a subshell of its own (a command substitution, a background job), which it
# becomes: $! after it is the program's own id, so that killing that id ends the program.
offscreen() {
  exec env -u DISPLAY -u WAYLAND_DISPLAY -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=C QT_QPA_PLATFORM=offscreen \
    HOME="$lavoro" XDG_CONFIG_HOME="$lavoro/config" XDG_RUNTIME_DIR="$lavoro/runtime" "$@"
}
uscita="$(offscreen "$programma" --boh giro.gpx 2>&1 >/dev/null)"
stato=$?
((stato == 2)) || fallito "a wrong option: status $stato"
[ "$uscita" = "gpxnotes: Unrecognized option '--boh': gpxnotes takes GPX files, --help and --version." ] \
  || fallito "a wrong option: $uscita"

mkdir -p "$lavoro/andata" "$lavoro/ritorno"
cp "$dati/giro.gpx" "$lavoro/andata/primo.gpx"
cp "$dati/lontano.gpx" "$lavoro/ritorno/secondo.gpx"
offscreen "$programma" "$lavoro/andata/primo.gpx" "$lavoro/ritorno/secondo.gpx" \
  >"$lavoro/traccia.txt" 2>"$lavoro/errori.txt" &
pid=$!
documenti=("$lavoro/andata/ORIGprimo.json" "$lavoro/andata/RDPprimo.json"
           "$lavoro/ritorno/ORIGsecondo.json" "$lavoro/ritorno/RDPsecondo.json")
# A watchdog, not a measure: the conversions take milliseconds.
for _ in $(seq 300); do
  scritti=0
  for d in "${documenti[@]}"; do [ -s "$d" ] && ((scritti++)); done
  ((scritti == ${#documenti[@]})) && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
for d in "${documenti[@]}"; do [ -s "$d" ] || fallito "given two files, the program did not write $d"; done
if kill -0 "$pid" 2>/dev/null; then
  # Both converted, and the program still there: it waits for the answer to its question.
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || fallito "the program ended without being answered"
  kill "$pid"
  wait "$pid" 2>/dev/null
else
  wait "$pid"
  fallito "the program ended by itself with status $?: $(cat "$lavoro/errori.txt")"
fi
pid=""
creati="$(grep -c '^JSON creato: ' "$lavoro/traccia.txt")"
((creati == 4)) || fallito "the trace names $creati documents, not 4: $(cat "$lavoro/traccia.txt")"
exit "$errori"
