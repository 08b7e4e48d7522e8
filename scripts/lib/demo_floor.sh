# The demo's network part on a small plant floor, run inside a network
# namespace of its own: this namespace is the operator's PC with one adapter,
# eth1 198.18.1.1/24; behind it, in a namespace of their own, three devices
# at 198.18.1.10 to .12 and a factory-fresh device at its default 10.1.0.1/8,
# which has no route back to the PC and answers by broadcast. The fresh
# device is found, the sample file is written into it, and a second search
# shows its new settings. Where the floor cannot be built, the devices answer
# on loopback instead (demo_session.sh), and the demo says so.
set -euo pipefail
cli=build/demo/cli/kavesh-cli
sim=build/demo/sim/kavesh-sim
work=build/demo-run
sample="$1"
fresh=00:1a:2b:ff:00:01

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The cable: a namespace held open by a process that only waits.
unshare --net sleep infinity &
cable=$!
pids+=("$cable")
in_cable() { nsenter --target "$cable" --net -- "$@"; }
sleep 0.2
if ! ip link add eth1 type veth peer name eth0 netns "$cable" 2>"$work/floor.err"; then
  echo "(the plant floor cannot be built here: $(cat "$work/floor.err"); the simulated devices answer on loopback)"
  cleanup
  trap - EXIT
  exec bash scripts/lib/demo_session.sh "$sample"
fi
ip addr add 198.18.1.1/24 brd + dev eth1
ip link set eth1 up
in_cable ip link set lo up
for address in 198.18.1.10/24 198.18.1.11/24 198.18.1.12/24 10.1.0.1/8; do
  in_cable ip addr add "$address" brd + dev eth0
done
in_cable ip link set eth0 up

# Starts kavesh-sim on the cable and waits until its sockets are bound.
start_sim() {
  local name=$1
  shift
  in_cable "$sim" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=("$!")
  for _ in $(seq 50); do
    grep -q ready "$work/$name.out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "The device simulator could not start:" >&2
  sed 's/^/  /' "$work/$name.err" >&2
  exit 1
}
start_sim line --count 3 --address 198.18.1.10 --mac 00:1a:2b:00:00:01 --comment "bench 4" --quiet
start_sim fresh --address 10.1.0.1 --mac "$fresh" --reply-broadcast --quiet

echo "== The PC's network adapters"
"$cli" interfaces

echo "== Searching the floor: three devices of the line and one factory-fresh device at 10.1.0.1"
"$cli" search

echo "== Writing $sample into the factory-fresh device $fresh (no route back: it answers by broadcast)"
"$cli" write "$sample" --mac "$fresh" --yes

echo "== Searching again: the device now holds the file's environment"
"$cli" search
