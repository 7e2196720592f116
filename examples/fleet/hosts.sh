#!/usr/bin/env bash
# Throw-away sshd hosts on this machine, for trying the fleet example (needs root).
#
#   hosts.sh start N [DIR]   starts N hosts on 127.0.0.2 ... 127.0.0.(N+1)
#   hosts.sh stop [DIR]      stops them and removes DIR
#
# Each host is /usr/sbin/sshd in its own mount and PID namespace, with its own tmpfs at
# DIR/root (so DIR/root/site on two hosts is two places), listening on its own loopback
# address. The host keys, a user key, known_hosts and hosts.envs (for morvel -e hosts) are
# made in DIR (default /tmp/morvel-fleet-hosts). Nothing is written outside DIR.
set -euo pipefail
cmd=${1:-}
case $cmd in
start) count=${2:?how many hosts}; dir=${3:-/tmp/morvel-fleet-hosts} ;;
stop) dir=${2:-/tmp/morvel-fleet-hosts} ;;
*) echo "usage: $0 start N [DIR] | stop [DIR]" >&2; exit 2 ;;
esac

stop() {
  if [ -f "$dir/pids" ]; then
    while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done <"$dir/pids"
    while read -r pid; do while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done; done <"$dir/pids"
  fi
  rm -rf "$dir"
}

if [ "$cmd" = stop ]; then stop; exit 0; fi

[ "$(id -u)" = 0 ] || { echo "$0: starting sshd in namespaces needs root" >&2; exit 1; }
[ -x /usr/sbin/sshd ] || { echo "$0: /usr/sbin/sshd is missing (apt-get install openssh-server)" >&2; exit 1; }
[ -e "$dir" ] && { echo "$0: $dir exists; stop the hosts first ($0 stop $dir)" >&2; exit 1; }
mkdir -p "$dir/root"
chmod 0700 "$dir"
# A port nothing listens on yet, on the first address.
while :; do
  port=$((20000 + RANDOM % 40000))
  (exec 3<>"/dev/tcp/127.0.0.2/$port") 2>/dev/null || break
done
ssh-keygen -q -t ed25519 -N "" -C morvel-fleet-example -f "$dir/user_key"
cp "$dir/user_key.pub" "$dir/authorized_keys"
: >"$dir/known_hosts"
addresses=()
for i in $(seq 1 "$count"); do
  address=127.0.0.$((i + 1))
  addresses+=("$address")
  ssh-keygen -q -t ed25519 -N "" -C "host$i" -f "$dir/host${i}_key"
  echo "[$address]:$port $(cut -d' ' -f1,2 "$dir/host${i}_key.pub")" >>"$dir/known_hosts"
  cat >"$dir/sshd$i.conf" <<CONF
ListenAddress $address:$port
HostKey $dir/host${i}_key
PidFile none
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
MaxStartups 100
LogLevel ERROR
CONF
  # The tmpfs at the root, under /run (sshd's privilege separation folder) and at root's home
  # (a fresh home: this machine's shell start-up files stay out of the sessions) exist only
  # in the host's own mount namespace; --kill-child ends sshd and its sessions with the host.
  setsid unshare --mount --propagation private --pid --fork --kill-child \
    sh -c 'mount -t tmpfs tmpfs "$1" && mount -t tmpfs tmpfs /run && mkdir /run/sshd &&
           mount -t tmpfs -o mode=0700 tmpfs /root &&
           exec /usr/sbin/sshd -D -e -f "$2"' host "$dir/root" "$dir/sshd$i.conf" \
    </dev/null >>"$dir/sshd$i.log" 2>&1 &
  echo $! >>"$dir/pids"
done
for address in "${addresses[@]}"; do
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null; then continue 2; fi
    sleep 0.05
  done
  echo "$0: sshd did not start on $address (see $dir/sshd*.log)" >&2
  stop
  exit 1
done
cat >"$dir/hosts.envs" <<ENVS
# Made by hosts.sh: the throw-away hosts and how to reach them.
FLEET_ADDRESSES=${addresses[*]}
FLEET_PORT=$port
FLEET_USER=root
FLEET_KEY=$dir/user_key
FLEET_KNOWN_HOSTS=$dir/known_hosts
SITE_ROOT=$dir/root/site
ENVS
echo "started ${#addresses[@]} hosts (${addresses[*]}) on port $port; settings in $dir/hosts.envs"
