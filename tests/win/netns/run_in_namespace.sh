#!/usr/bin/env bash
# Runs a test program under wine inside network namespaces made here (see icmp_errors_netns.cpp for
# the layout), with a wine server and device service of its own started inside the client
# namespace: wine sends ICMP from its device service, not from the test's process.
# Needs root; exits 77 (skipped) without it. Everything made here is removed on the way out.
#   WINEPREFIX=... run_in_namespace.sh TEST.exe [arguments]
set -euo pipefail
prefix=${WINEPREFIX:?the wine prefix that scripts/test-win32 prepared}

if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null; then
  echo "skipped: network namespaces need root and iproute2"
  exit 77
fi

id=$$
client=orlimo-icmp-client-$id
router=orlimo-icmp-router-$id
refuser=orlimo-icmp-refuser-$id
own_prefix=$prefix-netns-$id

cleanup() {
  WINEPREFIX=$own_prefix wineserver -k >/dev/null 2>&1 || true
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$router" 2>/dev/null || true
  ip netns del "$refuser" 2>/dev/null || true
  rm -rf "$own_prefix"
}
trap cleanup EXIT

if ! ip netns add "$client" 2>/dev/null; then
  echo "skipped: cannot make network namespaces here"
  exit 77
fi
ip netns add "$router"
ip link add veth-c-$id netns "$client" type veth peer name veth-r-$id netns "$router"
ip -n "$client" link set lo up
ip -n "$client" addr add 10.201.0.2/24 dev veth-c-$id
ip -n "$client" link set veth-c-$id up
ip -n "$client" route add default via 10.201.0.1
ip -n "$router" link set lo up
ip -n "$router" addr add 10.201.0.1/24 dev veth-r-$id
ip -n "$router" link set veth-r-$id up
# Forwarded back towards the client: a request arriving with TTL 1 expires at the router first.
ip -n "$router" route add 10.201.5.0/24 via 10.201.0.2
ip -n "$router" route add blackhole 10.201.7.0/24
# No per-client rate limit on the router's ICMP answers, so every request gets one.
ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0

# Unreachable answers come from a router of their own: the kernel limits them per client with a
# budget that the time-exceeded answers above would use up (route.error_cost is not per namespace).
ip netns add "$refuser"
ip link add veth-u-$id netns "$client" type veth peer name veth-f-$id netns "$refuser"
ip -n "$client" addr add 10.201.1.2/24 dev veth-u-$id
ip -n "$client" link set veth-u-$id up
ip -n "$client" route add 10.201.6.0/24 via 10.201.1.1
ip -n "$refuser" link set lo up
ip -n "$refuser" addr add 10.201.1.1/24 dev veth-f-$id
ip -n "$refuser" link set veth-f-$id up
ip -n "$refuser" route add unreachable 10.201.6.0/24
ip netns exec "$refuser" sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0

# A prefix of its own, so that its wine server is a separate one: files linked, registry copied.
cp -al "$prefix" "$own_prefix"
for hive in system.reg user.reg userdef.reg; do
  rm -f "$own_prefix/$hive"
  cp "$prefix/$hive" "$own_prefix/$hive"
done
rm -f "$own_prefix/wineserver"

run() { ip netns exec "$client" env WINEPREFIX="$own_prefix" "$@"; }
run wineserver -p </dev/null >/dev/null 2>&1
run wine cmd /c exit </dev/null >/dev/null 2>&1
run wine "$@"
