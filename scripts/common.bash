# Sourced by scripts/test, scripts/asan and scripts/soak (not run by itself): what they share in
# reading their command line and in fetching ImGui's source for a sanitized build.

# The script's usage: its opening comment, without the comment marks.
usage() {
  sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"
}

# The ctest options a script passes on: those that choose the tests and how they run. Others (-N,
# --print-labels, --no-tests=...) would let a run that ran nothing end as passed.
ctest_valued_options=" -R --tests-regex -E --exclude-regex -L --label-regex -LE --label-exclude -j --parallel
  --timeout --repeat --repeat-until-fail -I --tests-information --stop-time --test-load -O --output-log "
ctest_switches=" -V --verbose -VV --extra-verbose -Q --quiet --output-on-failure --stop-on-failure --rerun-failed
  --schedule-random -U --union --progress "

# read_ctest_arguments SCRIPT 'OWN SWITCHES' ARGUMENT...
# Prints the usage and ends with status 0 for -h or --help; puts the script's own switches given in
# `given_switches` and the ctest options with their values in `ctest_arguments`; ends with status
# 2, saying why, at anything else or at an option without its value.
read_ctest_arguments() {
  local script="$1" own=" $2 "
  shift 2
  ctest_arguments=()
  given_switches=()
  while (($# > 0)); do
    if [[ -z "$1" ]]; then
      echo "$script: an empty argument (see scripts/$script --help)" >&2
      exit 2
    elif [[ "$1" == -h || "$1" == --help ]]; then
      usage
      exit 0
    elif [[ "$own" == *" $1 "* ]]; then
      given_switches+=("$1")
      shift
    elif [[ "$ctest_valued_options" == *[[:space:]]"$1"[[:space:]]* ]]; then
      if (($# < 2)); then
        echo "$script: $1 needs a value (see scripts/$script --help)" >&2
        exit 2
      fi
      ctest_arguments+=("$1" "$2")
      shift 2
    elif [[ "$ctest_switches" == *[[:space:]]"$1"[[:space:]]* || "$1" =~ ^-j[0-9]+$ ]]; then
      ctest_arguments+=("$1")
      shift
    elif [[ "$1" == -* ]]; then
      echo "$script: unknown option '$1' (see scripts/$script --help)" >&2
      exit 2
    else
      echo "$script: unexpected argument '$1' (see scripts/$script --help)" >&2
      exit 2
    fi
  done
}

# fetch_imgui_source SCRIPT FOLDER GO_ON_UNCHECKED
# Puts Debian's ImGui source tree of the installed version (scripts/imgui-source) in `imgui_tree`,
# and `imgui_unchecked_note` empty. Where it cannot be fetched: with GO_ON_UNCHECKED 1, an empty
# tree (the package's uninstrumented library is used) and a note for the closing line; else the
# script fails at once, before its build.
fetch_imgui_source() {
  local script="$1" folder="$2" go_on="$3"
  imgui_unchecked_note=""
  if imgui_tree="$("$root/scripts/imgui-source" "$folder")"; then
    echo "$script: ImGui built from $imgui_tree"
  elif ((go_on)); then
    echo "$script: warning: ImGui's own code goes unchecked: its source could not be fetched (above); the package's library is used" >&2
    imgui_tree=""
    imgui_unchecked_note=", but ImGui's own code went unchecked: its source could not be fetched"
  else
    echo "$script: FAILED: ImGui's source could not be fetched (above): its own code would go unchecked;" \
      "--imgui-unchecked goes on with the package's library" >&2
    exit 1
  fi
}
