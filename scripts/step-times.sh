# Sourced by the README commands: `step NAME` starts a step (and prints its
# header); when the command ends, however it ends, the time each step took is
# printed.
steps_names=()
steps_starts=()
steps_begin=$(date +%s)

step() {
  printf '\n== %s\n' "$*"
  steps_names+=("$*")
  steps_starts+=("$(date +%s)")
}

steps_report() {
  local end i next
  end=$(date +%s)
  [ ${#steps_names[@]} -gt 0 ] || return 0
  printf '\n== Time taken\n'
  for i in "${!steps_names[@]}"; do
    next=${steps_starts[$((i + 1))]:-$end}
    printf '%6ss  %s\n' "$((next - steps_starts[i]))" "${steps_names[i]}"
  done
  printf '%6ss  total\n' "$((end - steps_begin))"
}
