#!/usr/bin/env bash
# Installs the Debian packages that building and testing morvel need, only those that are
# missing (apt-get update runs once, and only when something has to be installed).
set -euo pipefail

# openssh-server and rsync: the fleet tests start real sshd servers; man-db renders the manual page.
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
          openssh-server openssh-client rsync iproute2 man-db)
# vim loads the editor files' Vim syntax in a test; npm installs the grammar's test tool (a
# Node.js from elsewhere may already bring npm, and then the Debian package is not wanted).
packages+=(vim)
# The benchmarks' quick test measures with python3 and /usr/bin/time; zsh checks the zsh completion.
packages+=(python3 time zsh)
# shellcheck checks the remote helper program (modules/local/remote/helper.sh) among the tests.
packages+=(shellcheck)
# diffutils and patch: the plan's text diffs are checked against diff -u and applied with patch.
packages+=(diffutils patch)
command -v npm >/dev/null 2>&1 || packages+=(npm)

# The TextMate grammar's test tool, cached in the build tree (build/npm-tools) across builds;
# without npm or the network the grammar test skips and says why.
install_npm_tools() {
  local tools version=0.1.3
  tools=$(cd "$(dirname "$0")/.." && pwd)/build/npm-tools
  if grep -qs "\"version\": \"$version\"" "$tools/node_modules/vscode-tmgrammar-test/package.json"; then
    return 0
  fi
  command -v npm >/dev/null 2>&1 || return 0
  mkdir -p "$tools"
  npm install --prefix "$tools" --no-audit --no-fund --silent --fetch-retries=1 "vscode-tmgrammar-test@$version" >/dev/null 2>&1 ||
    echo "could not install vscode-tmgrammar-test with npm; the grammar test will skip"
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  install_npm_tools
  exit 0
fi

echo "installing missing packages: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
install_npm_tools
