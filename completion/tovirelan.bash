# bash completion for tovirelan(1): the ports COM1 to COM4, the help box,
# and the options --help, --version and --list. '/?' is offered quoted, so
# that the shell does not take it for a pattern.

_tovirelan() {
  local cur="${COMP_WORDS[COMP_CWORD]}"
  local words=(/COM1 /COM2 /COM3 /COM4 "'/?'" --help -h --version --list -l)
  local word
  COMPREPLY=()
  for word in "${words[@]}"; do
    # Case does not matter for the ports (/com2 is COM2); a "/" or "'"
    # typed so far completes to the quoted '/?'.
    [[ "$word" == "$cur"* || "$word" == "${cur^^}"* || "${word//\'/}" == "$cur"* ]] &&
      COMPREPLY+=("$word")
  done
}
complete -F _tovirelan tovirelan
