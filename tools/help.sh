# Sourced by the scripts before they start anything:
#   script_arguments "OPTIONS" "$@"
# With -h or --help among the arguments, prints the script's header comment (what it does, its
# arguments and options: the comment lines after the first line of the script, then what a
# function script_help_more prints, when the script has one) and exits 0; an
# argument that starts with "-" and is not one of OPTIONS (blank-separated) is refused by name,
# with exit status 2.
script_arguments() {
  local options=" $1 " arg
  shift
  for arg in "$@"; do
    case $arg in
      -h|--help)
        sed -n '2,${/^#/!q;s/^# \{0,1\}//;p}' "$0"
        if declare -F script_help_more > /dev/null; then script_help_more; fi
        exit 0 ;;
    esac
  done
  for arg in "$@"; do
    if [[ $arg == -* && $options != *" $arg "* ]]; then
      echo "$(basename "$0"): unknown option \"$arg\" ($(basename "$0") --help lists what it takes)" >&2
      exit 2
    fi
  done
}
