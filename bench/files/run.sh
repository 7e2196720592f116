#!/usr/bin/env bash
# Config files from one template: a script of N File lines (1,000; --quick: 20), each rendering
# one nginx server block from the same template with its own values, against the same files
# written by a shell loop of envsubst and install -C and, where ansible-playbook is installed, by
# Ansible's template module, side by side. Each round times, for each tool in turn, the first run
# into an empty directory and the unchanged second run; the medians are printed, in seconds of
# the whole command (morvel's include start-up and reading the script). Ansible takes a third of
# a second to half a second a file, so it runs one round only (12 to 35 minutes for 1,000 files,
# first and unchanged).
#
# Usage: bench/files/run.sh BUILD_DIR [--quick]
# Env: FILES_WORK (emptied and kept; default a scratch folder removed at the end);
# FILES_ANSIBLE=0 leaves Ansible out, and so does --quick.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
usage="bench/files/run.sh BUILD_DIR [--quick]"
bench_args "$usage" "$@"
((${#bench_rest[@]} == 0)) || bench_usage "$usage"
count=1000 runs=5
((bench_quick)) && count=20 runs=3
command -v envsubst >/dev/null || bench_skip files "envsubst (the shell peer) is not installed"
morvel=$bench_build/driver/morvel
modules=$bench_build/modules
if [[ -n ${FILES_WORK:-} ]]; then
  work=$FILES_WORK
  rm -rf "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/scripts"

# One template, in the form each tool reads: {{ name }} for morvel and Ansible (Jinja reads it
# the same), $NAME for envsubst.
cat >"$work/scripts/site.conf.tmpl" <<'TMPL'
server {
    listen {{ port }};
    server_name {{ name }};
    root {{ root }};
    location / { try_files $uri $uri/ =404; }
}
TMPL
# shellcheck disable=SC2016 # the dollars are envsubst's
sed -e 's/{{ port }}/$PORT/; s/{{ name }}/$NAME/; s/{{ root }}/$ROOT/' "$work/scripts/site.conf.tmpl" >"$work/site.conf.envsubst"

{
  echo "  target files"
  for ((i = 0; i < count; i++)); do
    cat <<MRVL
    ensure File "site $i"
      path <- "$work/dest-morvel/site-$i.conf"
      template <- "site.conf.tmpl"
      values <- {}
        port <- $((8000 + i))
        name <- "site$i.example.org"
        root <- "/srv/www/site$i"
      @teardown preserve
MRVL
  done
} >"$work/scripts/files.mrvl"

# The shell peer: each file rendered to a temporary, installed only when it differs.
cat >"$work/envsubst.sh" <<SH
set -e
for ((i = 0; i < $count; i++)); do
  PORT=\$((8000 + i)) NAME=site\$i.example.org ROOT=/srv/www/site\$i envsubst '\$PORT \$NAME \$ROOT' \\
    <"$work/site.conf.envsubst" >"$work/render.tmp"
  install -C -m 0644 "$work/render.tmp" "$work/dest-shell/site-\$i.conf"
done
SH

peers=(shell)
declare -A names=([morvel]=morvel [shell]="envsubst + install -C" [ansible]="ansible template")
# Ansible takes minutes for the full script: --quick leaves it out, as FILES_ANSIBLE=0 does.
if ((!bench_quick)) && command -v ansible-playbook >/dev/null && [[ ${FILES_ANSIBLE:-1} != 0 ]]; then
  peers+=(ansible)
  cat >"$work/files.yml" <<YML
- hosts: localhost
  connection: local
  gather_facts: false
  tasks:
    - name: server blocks
      template:
        src: $work/scripts/site.conf.tmpl
        dest: "$work/dest-ansible/site-{{ item }}.conf"
        mode: "0644"
      vars:
        port: "{{ 8000 + item }}"
        name: "site{{ item }}.example.org"
        root: "/srv/www/site{{ item }}"
      loop: "{{ range(0, $count) | list }}"
YML
fi

seconds() {  # seconds CMD...: the wall time of the command, which must succeed
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/last.out" 2>&1 || {
    echo "failed: $*" >&2
    tail -20 "$work/last.out" >&2
    exit 1
  }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}'
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
run_tool() {
  case $1 in
  morvel) "$morvel" -d "$work/scripts" -m "$modules/ostrel.so" -m "$modules/local.so" files ;;
  shell) bash "$work/envsubst.sh" ;;
  ansible) ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_INVENTORY_UNPARSED_WARNING=false ansible-playbook "$work/files.yml" ;;
  esac
}

declare -A secs=()
for round in $(seq "$runs"); do
  for tool in morvel "${peers[@]}"; do
    [[ $tool == ansible ]] && ((round > 1)) && continue
    rm -rf "$work/dest-$tool"
    mkdir -p "$work/dest-$tool"
    secs[$tool-first]+="$(seconds run_tool "$tool") "
    secs[$tool-unchanged]+="$(seconds run_tool "$tool") "
    if ! cmp -s "$work/dest-morvel/site-7.conf" "$work/dest-$tool/site-7.conf"; then
      echo "$tool wrote another file than morvel:" >&2
      diff "$work/dest-morvel/site-7.conf" "$work/dest-$tool/site-7.conf" >&2
      exit 1
    fi
  done
done

echo "$count File lines from one template (median of $runs runs, seconds; Ansible: one run)"
header="| run                  | morvel     |" rule="|----------------------|------------|"
for tool in "${peers[@]}"; do
  header+=$(printf ' %-22s |' "${names[$tool]}")
  rule+="------------------------|"
done
echo "$header"
echo "$rule"
for run in first unchanged; do
  m=$(median <<<"${secs[morvel-$run]}")
  row=$(printf '| %-20s | %10s |' "$count files, $run" "$m")
  for tool in "${peers[@]}"; do
    p=$(median <<<"${secs[$tool-$run]}")
    row+=$(printf ' %22s |' "$p")
    bench_ratio files "$count files, $run" "$m" "${names[$tool]}" "$p"
  done
  echo "$row"
done
unchanged=$(median <<<"${secs[morvel-unchanged]}")
if ((count == 1000)); then
  goal=$(awk -v s="$unchanged" 'BEGIN {print (s <= 0.05) ? "within" : "over"}')
  echo "goal: an unchanged run of 1,000 files under 50 ms: $goal it here ($unchanged s)"
  bench_note files "unchanged run of 1,000 File lines: $unchanged s, $goal the goal of 50 ms"
fi
[[ " ${peers[*]} " == *" ansible "* ]] || bench_note files "ansible-playbook is not installed (or FILES_ANSIBLE=0, or --quick): no Ansible column"
