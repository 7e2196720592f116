# bash completion for morvel: options, script directories, environment names (the *.envs files
# of the -d folders on the line), modules (the *.so files of the folders morvel looks in: the
# current directory, each MORVEL_MODULE_PATH folder, the installed modules folder) and target
# names (morvel --list-targets with the -d and -m options already on the line).
# Installed as share/bash-completion/completions/morvel; needs nothing of bash-completion.

_morvel_options='-d -e -m --module --describe --list-targets --help --version
  --destroy --teardown --plan --check --json --json= --verbose --no-progress --parallel
  --diff --limit --rollback'

# The folders a module named without a slash is looked for in, as the program itself lists them
# at the end of its --help (the current directory, MORVEL_MODULE_PATH, the installed folder).
_morvel_module_folders() {
  local line
  line=$("$1" --help 2>/dev/null | sed -n 's/^Modules named without a slash are looked for in: //p')
  [[ -n $line ]] && printf '%s\n' "${line//, /$'\n'}"
}

_morvel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]}
  local -a dirs=() modules=()
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
    -d) dirs+=("${COMP_WORDS[i + 1]}") && ((i++)) ;;
    -m | --module) modules+=(-m "${COMP_WORDS[i + 1]}") && ((i++)) ;;
    -e) ((i++)) ;;
    esac
  done
  COMPREPLY=()
  local IFS=$'\n'
  case $prev in
  -d)
    COMPREPLY=($(compgen -d -- "$cur"))
    return 0
    ;;
  -e)
    local dir file names=
    for dir in "${dirs[@]}"; do
      for file in "$dir"/*.envs; do
        [[ -f $file ]] || continue
        file=${file##*/}
        names+=${file%.envs}$'\n'
      done
    done
    COMPREPLY=($(compgen -W "$names" -- "$cur"))
    return 0
    ;;
  -m | --module)
    if [[ $cur == */* ]]; then
      COMPREPLY=($(compgen -f -- "$cur"))
    else
      local folder file names=
      while read -r folder; do
        for file in "$folder"/*.so; do
          [[ -f $file ]] && names+=${file##*/}$'\n'
        done
      done < <(_morvel_module_folders "$program")
      COMPREPLY=($(compgen -W "$names" -- "$cur"))
    fi
    return 0
    ;;
  --parallel | --limit)
    return 0
    ;;
  esac
  if [[ $cur == -* ]]; then
    IFS=$' \t\n'
    COMPREPLY=($(compgen -W "$_morvel_options" -- "$cur"))
    return 0
  fi
  ((${#dirs[@]})) || return 0
  local -a args=()
  for i in "${dirs[@]}"; do args+=(-d "$i"); done
  local targets
  targets=$("$program" "${args[@]}" "${modules[@]}" --list-targets 2>/dev/null) || return 0
  COMPREPLY=($(compgen -W "$targets" -- "$cur"))
}

complete -F _morvel morvel
