# bash completion for kavesh-cli. The subcommands and each one's options are
# read from the program's own help, so they never fall behind it; arguments
# that are not options complete as file names.
_kavesh_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} program=$1 sub="" subcommands i
  subcommands=$("$program" --help 2>/dev/null | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [a-z]/ { print $1 }')
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ " $(echo $subcommands) " == *" ${COMP_WORDS[i]} "* ]]; then
      sub=${COMP_WORDS[i]}
      break
    fi
  done
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    local options
    options=$("$program" $sub --help 2>/dev/null | grep -oE '^  (-[a-zA-Z],)?--[a-z0-9-]+' | sed -e 's/^  //' -e 's/,/ /')
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [ -z "$sub" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
  fi
}
complete -o default -F _kavesh_cli kavesh-cli
