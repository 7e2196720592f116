# shellcheck shell=bash disable=SC2034  # bench_quick, bench_rest and bench_build are for the part
# Shared by the bench/*/run.sh parts (sourced, never run). A part is run as
#
#   bench/PART/run.sh BUILD_DIR [--quick] [the part's own options]
#
# BUILD_DIR holds driver/morvel and modules/{ostrel,local}.so; --quick means the smallest sizes
# and fewest runs. A word the part does not know gets its usage and exit 2.
#
# The ratios the report ends with travel on a side channel: when MORVEL_BENCH_RATIOS names a
# file, a part appends one line per ratio or note, tab-separated, and bench/run.sh prints them
# all as one table after the last part (so a part it does not know about adds rows as well):
#
#   ratio  PART  WHAT  MORVEL_SECONDS  PEER  PEER_SECONDS    morvel's time against a peer's
#   skip   PART  WHY                                         the part cannot run on this machine
#   note   PART  TEXT                                        a line printed under the table
#
# Run alone (no MORVEL_BENCH_RATIOS), a part prints its own tables and nothing else.

# bench_usage TEXT: the usage a part prints on a word it does not know (exit 2).
bench_usage() {
  echo "usage: $1" >&2
  exit 2
}

# bench_args USAGE ARG...: checks the leading arguments and sets bench_build (absolute) and
# bench_quick (1 or 0); bench_rest holds the arguments after them, for the part's own options.
bench_args() {
  local usage=$1
  shift
  case ${1:-} in
  -h | --help) echo "usage: $usage"; exit 0 ;;
  "" | -*) bench_usage "$usage" ;;
  esac
  [[ -d $1 ]] || { echo "no build folder $1" >&2; bench_usage "$usage"; }
  bench_build=$(cd "$1" && pwd)
  shift
  bench_quick=0
  if [[ ${1:-} == --quick ]]; then
    bench_quick=1
    shift
  fi
  bench_rest=("$@")
  local file
  for file in driver/morvel modules/ostrel.so modules/local.so; do
    [[ -e $bench_build/$file ]] ||
      { echo "no $bench_build/$file: build it first (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
  done
}

# bench_record KIND PART FIELDS...: one line on the side channel (nothing when run alone).
bench_record() {
  [[ -n ${MORVEL_BENCH_RATIOS:-} ]] || return 0
  local IFS=$'\t'
  echo "$*" >>"$MORVEL_BENCH_RATIOS"
}

# bench_ratio PART WHAT MORVEL_SECONDS PEER PEER_SECONDS
bench_ratio() { bench_record ratio "$@"; }

# bench_skip PART WHY: says in one line why the part cannot run here, and ends it (exit 0).
bench_skip() {
  echo "$1: not run here: $2"
  bench_record skip "$1" "$2"
  exit 0
}

# bench_note PART TEXT
bench_note() { bench_record note "$@"; }
