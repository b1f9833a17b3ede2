#!/usr/bin/env bash
# The Windows orlimoctl.exe (run under wine) and the Linux orlimoctl, given the same input, print the
# same site, store the same settings file byte for byte and print the same processed document.
# Inputs: the typical device file, a mesh on loopback (the only one processed: processing probes the
# static hosts) in LF and CRLF, and that mesh at a path with spaces and non-ASCII letters.
# Printed lines are compared without their CR: a Windows console program ends lines with CRLF.
# Usage: orlimoctl_same_documents_test.sh LINUX_ORLIMOCTL WINDOWS_ORLIMOCTL FIXTURES_DIR
set -uo pipefail
linux=$1
windows=$2
fixtures=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/Gerät Büro"
cp "$fixtures/device.yaml" "$work/in/device.yaml"
cp "$fixtures/cross/loopback_mesh.yaml" "$work/in/loopback_mesh.yaml"
sed 's/$/\r/' "$fixtures/cross/loopback_mesh.yaml" >"$work/in/loopback_mesh_crlf.yaml"
cp "$fixtures/cross/loopback_mesh.yaml" "$work/in/Gerät Büro/maschen netz ä.yaml"

failed=0
case_number=0

# check INPUT PROCESS(yes|no): one input through both programs.
check() {
  local input=$1 process=$2
  case_number=$((case_number + 1))
  local l="$work/linux-$case_number" w="$work/windows-$case_number"
  mkdir -p "$l" "$w"
  local steps=("import" "show")
  [ "$process" = yes ] && steps+=("process")
  for step in "${steps[@]}"; do
    local largs=("$step") wargs=("$step")
    if [ "$step" = import ]; then
      largs+=("$input")
      wargs+=("$(winepath -w "$input" 2>/dev/null)")
    fi
    "$linux" --settings-dir "$l" "${largs[@]}" >"$l/$step.out" 2>"$l/$step.err"
    local lcode=$?
    wine "$windows" --settings-dir "$(winepath -w "$w" 2>/dev/null)" "${wargs[@]}" </dev/null >"$w/$step.out" 2>"$w/$step.err"
    local wcode=$?
    tr -d '\r' <"$w/$step.out" >"$w/$step.lf"
    if [ "$lcode" != 0 ] || [ ! -s "$l/$step.out" ]; then
      echo "FAILED: $step of $(basename "$input") on Linux (exit $lcode): $(head -c 600 "$l/$step.err")"
      failed=$((failed + 1))
    elif [ "$lcode" != "$wcode" ] || ! cmp -s "$l/$step.out" "$w/$step.lf"; then
      echo "FAILED: $step of $(basename "$input"): exit $lcode on Linux, $wcode under wine; output:"
      diff "$l/$step.out" "$w/$step.lf" | head -20
      echo "  Windows error output: $(head -c 600 "$w/$step.err")"
      failed=$((failed + 1))
    else
      echo "ok: $step of $(basename "$input")"
    fi
  done
  if ! cmp -s "$l/settings.json" "$w/settings.json"; then
    echo "FAILED: the stored settings of $(basename "$input") differ"
    diff <(tr ',' '\n' <"$l/settings.json") <(tr ',' '\n' <"$w/settings.json") | head -20
    failed=$((failed + 1))
  else
    echo "ok: stored settings of $(basename "$input")"
  fi
}

check "$work/in/device.yaml" no
check "$work/in/loopback_mesh.yaml" yes
check "$work/in/loopback_mesh_crlf.yaml" yes
check "$work/in/Gerät Büro/maschen netz ä.yaml" yes

if [ "$failed" -ne 0 ]; then
  echo "$failed check(s) failed"
  exit 1
fi
