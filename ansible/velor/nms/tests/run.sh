#!/usr/bin/env bash
# run.sh BIN_DIR PLAYBOOK: runs one of the collection's test playbooks with ansible-playbook
# against simulators started here, on this machine (localhost, connection local), with the
# collection as it stands in the source tree and the tools of BIN_DIR.
#
# Two lines: COM3 a local modem with stations 42, 43 (silent), 44 (refuses the file) and 45
# behind it; COM4 a local modem with station 7. Each simulator has the built-in value table
# (its definitions in defs.ID). Everything lives in a temporary folder removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
collection=$(cd "$here/.." && pwd)
bin=$(cd "${1:?BIN_DIR}" && pwd)
playbook=$here/${2:?PLAYBOOK}
if ! command -v ansible-playbook >/dev/null; then
  echo "ansible-playbook not found: install ansible-core (scripts/setup-deps.sh)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velor-ansible.XXXXXX")
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The collection where Ansible looks for it: <path>/ansible_collections/velor/nms.
mkdir -p "$work/collections/ansible_collections/velor" "$work/ports" "$work/ansible-home"
ln -s "$collection" "$work/collections/ansible_collections/velor/nms"

# start_sim COM ARGS...: starts a simulator and waits for its READY line. Its output goes
# through a FIFO this shell keeps open, so the read waits for the line (and later lines
# have a reader).
start_sim() {
  local com=$1 fd line
  shift
  mkfifo "$work/sim$com.out"
  "$bin/velor-nms-sim" --port-dir "$work/ports" --com "$com" --store "$work/store$com" --seed 1 \
    --values builtin --write-definitions "$work/defs$com.ID" "$@" >"$work/sim$com.out" 2>"$work/sim$com.err" &
  sims+=($!)
  exec {fd}<"$work/sim$com.out"
  if ! read -r line <&"$fd" || [ "${line#READY }" = "$line" ]; then
    echo "simulator COM$com did not start: $line" >&2
    cat "$work/sim$com.err" >&2
    exit 1
  fi
}
start_sim 3 --station 42 --station 43,silent --station 44,error=1.3100=5 --station 45
start_sim 4 --station 7
cp "$work/defs3.ID" "$work/defs.ID"
cp "$here"/files/* "$work/"
# The firmware: 3000 bytes that are not all alike.
python3 -c 'import random, sys; r = random.Random(7); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(3000)))' \
  >"$work/fw.bin"

export ANSIBLE_HOME=$work/ansible-home
export ANSIBLE_COLLECTIONS_PATH=$work/collections
export ANSIBLE_LOCAL_TEMP=$work/ansible-home/tmp
export ANSIBLE_NOCOLOR=1
export ANSIBLE_RETRY_FILES_ENABLED=0
export ANSIBLE_PIPELINING=1
export ANSIBLE_DEPRECATION_WARNINGS=0
# Tasks that are meant to fail say so here, in their own words, instead of in red.
export ANSIBLE_DISPLAY_FAILED_STDERR=0
cd "$work"
ansible-playbook -i "$here/inventory.ini" "$playbook" \
  -e "work=$work" -e "bin_dir=$bin" -e "port3=$work/ports/COM3" -e "port4=$work/ports/COM4"
