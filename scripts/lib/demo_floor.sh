# The demo's network part on the small plant floor of floor.sh, run inside a
# network namespace of its own: three devices at 198.18.1.10 to .12 and a
# factory-fresh device at 10.1.0.1/8. The fresh device is found, the sample
# file is written into it with an address on the PC's subnet and verified,
# and what it holds then is shown. Where the floor cannot be built, the
# devices answer on loopback instead (demo_session.sh), and the demo says so.
set -euo pipefail
source scripts/lib/demo_cli.sh
sim=build/demo/sim/kavesh-sim
work=build/demo-run
sample="$1"
fresh=00:1a:2b:ff:00:01

source scripts/lib/floor.sh
trap floor_take_down EXIT
if ! floor_build "$work"; then
  echo "(the plant floor cannot be built here: $(cat "$work/floor.err"); the simulated devices answer on loopback)"
  floor_take_down
  trap - EXIT
  exec bash scripts/lib/demo_session.sh "$sample"
fi
start_sim() { floor_start_sim "$work" "$1" "$sim" "${@:2}"; }
start_sim line --count 3 --address 198.18.1.10 --mac 00:1a:2b:00:00:01 --comment "bench 4" --quiet
start_sim fresh --address 10.1.0.1 --mac "$fresh" --reply-broadcast --quiet

echo "== The PC's network adapters"
demo_cli interfaces

echo "== Searching the floor: three devices of the line and one factory-fresh device at 10.1.0.1"
demo_cli search

echo "== Writing $sample into the factory-fresh device $fresh (no route back: it answers by broadcast),"
echo "   with an address of its own on the line's subnet, and verifying it"
demo_cli write "$sample" --mac "$fresh" --set ip=198.18.1.20 --set mask=255.255.255.0 --verify --yes

echo "== What the device holds now: the file's comment and its new address"
echo "   (a real device answers from 198.18.1.20 from now on; the simulated one stays where it was started)"
demo_cli show --mac "$fresh"

echo "== The station's record of that write"
demo_cli history --mac "$fresh"
