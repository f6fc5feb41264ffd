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
