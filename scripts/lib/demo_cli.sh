# The demo's kavesh-cli: each command is shown as a user would type it, then
# run, so that what the demo does can be done again by hand.

demo_cli_program=build/demo/cli/kavesh-cli

demo_cli() {
  local shown=kavesh-cli word
  for word in "$@"; do
    if [[ $word =~ ^[A-Za-z0-9_./:=+,@-]+$ ]]; then shown+=" $word"; else shown+=" '${word//\'/\'\\\'\'}'"; fi
  done
  echo "\$ $shown"
  "$demo_cli_program" "$@"
}
