# A small plant floor, built from inside a private network namespace: this
# namespace is the operator's PC with one adapter, eth1 198.18.1.1/24; behind
# it, on a cable (a namespace of its own held open by a waiting process), the
# devices at 198.18.1.10 and up and a factory-fresh device's default
# 10.1.0.1/8, which has no route back to the PC and answers by broadcast.
#
# floor_build WORK: builds it (false, with the reason in WORK/floor.err, where
# the system refuses); floor_start_sim WORK NAME SIM ARGS...: starts a
# simulator on the cable and waits until its sockets are bound;
# floor_take_down: stops the simulators and the cable.

floor_pids=()

floor_take_down() {
  local pid
  for pid in "${floor_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${floor_pids[@]}" 2>/dev/null || true
  floor_pids=()
}

floor_build() {
  local work=$1 address
  unshare --net sleep infinity &
  floor_cable=$!
  floor_pids+=("$floor_cable")
  sleep 0.2
  ip link add eth1 type veth peer name eth0 netns "$floor_cable" 2>"$work/floor.err" || return 1
  ip addr add 198.18.1.1/24 brd + dev eth1
  ip link set eth1 up
  floor_on_cable ip link set lo up
  for address in 198.18.1.10/24 198.18.1.11/24 198.18.1.12/24 10.1.0.1/8; do
    floor_on_cable ip addr add "$address" brd + dev eth0
  done
  floor_on_cable ip link set eth0 up
}

floor_on_cable() { nsenter --target "$floor_cable" --net -- "$@"; }

floor_start_sim() {
  local work=$1 name=$2 sim=$3
  shift 3
  # nsenter itself becomes the simulator, so that its pid is the one to stop
  # (a function run in the background would be a shell of its own).
  nsenter --target "$floor_cable" --net -- "$sim" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  floor_pids+=("$!")
  for _ in $(seq 50); do
    grep -q ready "$work/$name.out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "The device simulator could not start:" >&2
  sed 's/^/  /' "$work/$name.err" >&2
  return 1
}
