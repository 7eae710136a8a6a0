#!/usr/bin/env bash
# Every class of every JDK found, through the toolkit: the round trip must give
# back each class byte for byte, and each method's code decoded into
# instructions and encoded again too; then each edit (entry call, exit call,
# entry guard) goes into every method of a sample of each JDK's classes (or of
# all of them: SAMPLE_SIZE "all") and that JDK's verifier (-Xverify:all)
# judges the result: a class whose unedited copy links must link edited too.
# Only classes a loader of the driver's own may define are judged: java.*
# is the boot loader's alone, and module-info is no class. Runtime images
# are extracted once with each JDK's own jimage and kept in CACHE between runs.
# Usage: jdk-classes.sh TOOL CACHE JAVA_SOURCES JVM_ROOT [SAMPLE_SIZE|all]
set -euo pipefail
tool=$1 cache=$2 sources=$3 jvm_root=$4 sample_size=${5:-2500}
mkdir -p "$cache"

declare -A seen=()
jdks=()
for modules in "$jvm_root"/*/lib/modules; do
  [ -f "$modules" ] || continue
  home=$(cd "$(dirname "$modules")/.." && pwd -P)
  [ -x "$home/bin/jimage" ] && [ -x "$home/bin/java" ] || continue
  [ -z "${seen[$home]:-}" ] || continue
  seen[$home]=1
  jdks+=("$home")
done
if [ ${#jdks[@]} -eq 0 ]; then
  echo "no JDK with a runtime image under $jvm_root" >&2
  exit 1
fi

# The probe and the driver, compiled once for every JDK from 17 on.
driver="$cache/linkcheck"
if [ ! -f "$driver/mgprobe/LinkCheck.class" ] || [ "$sources/linkcheck/mgprobe/LinkCheck.java" -nt "$driver/mgprobe/LinkCheck.class" ]; then
  rm -rf "$driver"
  javac --release 17 -d "$driver" "$sources"/linkcheck/mgprobe/*.java
fi

status=0
for home in "${jdks[@]}"; do
  name=$(basename "$home")
  image="$cache/image-$name"
  stamp="$(stat -c '%s %Y' "$home/lib/modules")"
  if [ ! -f "$image/.extracted" ] || [ "$(cat "$image/.extracted")" != "$stamp" ]; then
    rm -rf "$image"
    "$home/bin/jimage" extract --dir "$image" "$home/lib/modules"
    echo "$stamp" > "$image/.extracted"
  fi

  echo "== $name: round trip"
  if ! "$tool" roundtrip "$image" > "$cache/roundtrip-$name.log"; then
    status=1
    grep -v ' identical, 0 differ, 0 refused$' "$cache/roundtrip-$name.log" | head -20
  fi
  tail -1 "$cache/roundtrip-$name.log"

  sample="$cache/sample-$name"
  edited="$cache/edited-$name"
  rm -rf "$sample" "$edited"
  (cd "$image" && find . -name '*.class' | LC_ALL=C sort) > "$cache/classes-$name.txt"
  grep -v -e '/module-info\.class$' -e '^\./[^/]*/java/' "$cache/classes-$name.txt" > "$cache/all-$name.txt" || true
  echo "== $name: $(wc -l < "$cache/classes-$name.txt") class files;" \
    "$(grep -c '/module-info\.class$' "$cache/classes-$name.txt") module-info (no class) and" \
    "$(grep -c '^\./[^/]*/java/' "$cache/classes-$name.txt") in java.* (the boot loader's alone) not judged;" \
    "$(wc -l < "$cache/all-$name.txt") judged by the verifier$([ "$sample_size" = all ] || echo " as a sample")"
  if [ "$sample_size" = all ]; then
    sample=$image
    cp "$cache/all-$name.txt" "$cache/picked-$name.txt"
  else
    # Every k-th class: a stable spread over all modules.
    mkdir -p "$sample"
    total=$(wc -l < "$cache/all-$name.txt")
    step=$(( total / sample_size > 0 ? total / sample_size : 1 ))
    awk -v step="$step" -v max="$sample_size" 'NR % step == 0 && n++ < max' "$cache/all-$name.txt" > "$cache/picked-$name.txt"
    tar -C "$image" -cf - -T "$cache/picked-$name.txt" | tar -C "$sample" -xf -
  fi
  for edit in "entry-call mgprobe/Probe.hit:(Ljava/lang/Object;)V" "exit-call mgprobe/Probe.exit" \
      "entry-guard mgprobe/Probe.off --no-calls"; do
    read -r command member flag <<< "$edit"
    echo "== $name: $command, judged by the verifier"
    rm -rf "$edited"
    if ! "$tool" "$command" "$sample" "$edited" "$member" > "$cache/$command-$name.log"; then
      status=1
      tail -20 "$cache/$command-$name.log"
    fi
    tail -1 "$cache/$command-$name.log"
    if ! "$home/bin/java" -Xverify:all -Djava.awt.headless=true -Xss4m -cp "$driver" \
        mgprobe.LinkCheck "$sample" "$edited" "$cache/picked-$name.txt" $flag 2>&1 \
        | tee "$cache/linkcheck-$command-$name.log" | tail -30; then
      status=1
    fi
  done
done
exit $status
