# Shared by the scripts that build: sourced, not run.

# How many compile jobs a build runs at once: JOBS when set, otherwise the number of cores.
numero_lavori() {
  local lavori=${JOBS:-$(nproc 2>/dev/null || echo 2)}
  if [[ ! $lavori =~ ^[1-9][0-9]*$ ]]; then
    echo "JOBS must be a whole number of 1 or more, not '$lavori'" >&2
    return 2
  fi
  echo "$lavori"
}

# The processes still running that carry the mark `$1` in their environment (a value that a
# script exported for everything it starts), or that run a program of the build folder `$3`,
# one line each: "PID: command line". The process `$2` (the script asking) and every process
# that descends from it are left out: those are the asking itself. Returns 1 when there is
# any. Only the shell's own commands are used, so that the looking starts no process.
processi_rimasti() {
  local segno=$1 escluso=$2 build=${3:-} quanti=0 nostro cartella pid voce riga resto comando
  local -A padre=()
  for cartella in /proc/[0-9]*; do
    pid=${cartella#/proc/}
    read -r riga 2>/dev/null <"$cartella/stat" || continue
    resto=${riga##*) }  # after the command's name, which may hold spaces and parentheses
    read -r _ padre[$pid] _ <<<"$resto"
  done
  for pid in "${!padre[@]}"; do
    # Itself, or one of its own: the asking.
    voce=$pid
    while [[ -n $voce && $voce != 0 && $voce != "$escluso" ]]; do voce=${padre[$voce]:-}; done
    [[ $voce == "$escluso" ]] && continue
    nostro=0
    while IFS= read -r -d '' riga; do
      [[ $riga == "GPXNOTES_PROVE_DI=$segno" ]] && nostro=1 && break
    done 2>/dev/null <"/proc/$pid/environ"
    comando=""
    while IFS= read -r -d '' riga; do comando+="${comando:+ }$riga"; done 2>/dev/null <"/proc/$pid/cmdline"
    [[ -n $build && $comando == "$build"/* ]] && nostro=1
    ((nostro)) || continue
    echo "$pid: $comando"
    ((++quanti))
  done
  ((quanti == 0))
}
