# bash completion for kavesh-cli. The commands (record's own too) and each
# one's options are read from the program's own help, so they never fall
# behind it; arguments that are not options complete as file names.

# The commands of the command that the words given name (the program first).
_kavesh_cli_commands() {
  "$@" --help 2>/dev/null | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [a-z]/ { print $1 }'
}

_kavesh_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} command=("$1") commands i
  commands=$(_kavesh_cli_commands "${command[@]}")
  # Down the commands the words name: record, then record push.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ -n $commands && " $(echo $commands) " == *" ${COMP_WORDS[i]} "* ]]; then
      command+=("${COMP_WORDS[i]}")
      commands=$(_kavesh_cli_commands "${command[@]}")
    fi
  done
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    local options
    options=$("${command[@]}" --help 2>/dev/null | grep -oE '^  (-[a-zA-Z],)?--[a-z0-9-]+' | sed -e 's/^  //' -e 's/,/ /')
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [ -n "$commands" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
  fi
}
complete -o default -F _kavesh_cli kavesh-cli
