#!/usr/bin/env bash
# Runs the stack check of the ARM build on booted ARM boards: Debian's armhf
# kernel under qemu-system-arm. Two boards, since neither of QEMU's has both
# a display and a sound card this kernel drives:
# - the display's: vexpress-a9, whose PL111 CLCD is a real fbdev driver
#   (/dev/fb0, 320 x 240, RGB565 on request, no panning). Each screen runs
#   there through the ARM driver's runner with SDL's own fbcon driver on the
#   kernel's /dev/fb0; the run folders come back into OUT/runs/<screen>/ with
#   runs.txt, and the check judges them on the host (quorvet-check --judge
#   OUT). After each shot's flip the driver on the board waits while QEMU
#   dumps the display it shows (its monitor's screendump, asked here): the
#   run keeps it as screen/NAME.png, which the judge holds against the shot
#   (SCREEN.sdl.display.screen).
# - the sound card's: virt, with a USB sound card (qemu-xhci, usb-audio) the
#   kernel's snd-usb-audio drives at 48000 Hz, reached by SDL's dsp driver
#   through ALSA's OSS emulation (/dev/dsp), which converts the mix's 22050
#   Hz. Each screen that plays sound runs there (video dummy, audio dsp);
#   QEMU's wav backend records what the card played, which comes back as the
#   run's speaker.raw (speaker.txt: its rate), into OUT/card/runs/<screen>/,
#   judged as OUT/card (SCREEN.sdl.speaker.mix and .gaps).
#   scripts/board.sh [--cache DIR] [--build DIR] [--sysroot DIR] [--judge-with PROGRAM] [--only SCREENS]
#                    [--fault NAME] [--card] [--files-only] OUT
#   --cache DIR         where the board's files are made once (default: BUILD/board)
#   --build DIR         the ARM build (default: build-arm/ in the checkout)
#   --sysroot DIR       the armel sysroot it was built against (default: sysroot-armel/)
#   --judge-with PROG   the quorvet-check that judges on the host (default: the ARM build's under qemu-arm)
#   --only SCREENS      the screens to run, as quorvet-check --only takes them
#   --fault NAME        plant the fault NAME of the ARM build's tests/faults library in every run
#                       (QV_FAULT=NAME, the library preloaded behind the driver)
#   --card              the sound card's boots only
#   --no-card           the display's boots only
#   --files-only        make the board's files and stop
#   --job FILE          run this shell script on the board instead (its output in OUT/board/job.log), no judging
# The board's files: the kernel and its vexpress device tree from Debian's
# linux-image-armmp (armhf), the device tree given a 320 x 240 panel for the
# CLCD, and one initramfs for both boards, of busybox-static (armhf) with the
# 9p, USB and sound modules.
# Status: the judges' (0 every check passed, 1 a check failed), 2 for an error
# of the board's own, 77 where qemu-system-arm or the tools to make the files
# are missing (the reason on standard error).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-arm"
sysroot="$here/sysroot-armel"
cache=""
judge_with=""
only=""
files_only=0
card_only=0
no_card=0
job=""
fault=""
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cache | --build | --sysroot | --judge-with | --only | --job | --fault)
      [ $# -ge 2 ] || { echo "board: $1 needs a value" >&2; exit 2; }
      case "$1" in
        --cache) cache="$2" ;;
        --build) build="$2" ;;
        --sysroot) sysroot="$2" ;;
        --judge-with) judge_with="$2" ;;
        --only) only="$2" ;;
        --job) job="$2" ;;
        --fault) fault="$2" ;;
      esac
      shift
      ;;
    --files-only) files_only=1 ;;
    --card) card_only=1 ;;
    --no-card) no_card=1 ;;
    -*) echo "board: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$out" ] || { echo "board: one output folder only" >&2; exit 2; }; out="$1" ;;
  esac
  shift
done
[ -n "$out" ] || [ "$files_only" = 1 ] || { echo "board: an output folder is needed (see the script's header)" >&2; exit 2; }
missing=()
tools=(qemu-system-arm mmdebstrap dtc depmod cpio)
[ -n "$judge_with" ] || tools+=(qemu-arm)
for tool in "${tools[@]}"; do
  command -v "$tool" > /dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "board: skipped: ${missing[*]} missing (bash scripts/setup.sh --board installs them)" >&2
  exit 77
fi
[ -d "$build" ] || { echo "board: no ARM build in $build (scripts/test.sh --arm makes it)" >&2; exit 2; }
[ -d "$sysroot" ] || { echo "board: no armel sysroot in $sysroot (scripts/make-sysroot.sh makes it)" >&2; exit 2; }
build="$(cd "$build" && pwd)"
sysroot="$(cd "$sysroot" && pwd)"
cache="${cache:-$build/board}"

case "$build$sysroot$out" in
  *[[:space:]]*) echo "board: the folders must have no spaces (the kernel's command line carries them)" >&2; exit 2 ;;
esac

# The board's files, made once. The kernel's modules are inserted in this
# order by the board's init (dependencies first): the shares over 9p, then
# the USB sound card and ALSA's OSS emulation (on vexpress-a9 they find no
# device).
modules=(virtio_mmio 9pnet 9pnet_virtio netfs fscache 9p usbcore xhci-hcd xhci-pci soundcore snd snd-timer snd-pcm
  snd-hwdep snd-seq-device snd-rawmidi mc snd-usbmidi-lib snd-usb-audio snd-mixer-oss snd-pcm-oss)
# The panel's one mode: width, height, pixel clock (Hz), left (back porch),
# right, upper (back porch) and lower margins, hsync and vsync lengths.
timing="320 240 6000000 20 20 5 5 10 2"
# The files are remade when the init or the making below changes.
making="$(sed -n '/^# The board.s files, made once/,/^\[ "\$files_only" = 0 \]/p' "$0")"
wanted="linux-image-armmp busybox-static ${modules[*]} $timing $(printf '%s' "$making" | cat "$here/scripts/board/init" - | sha256sum | cut -c1-16)"
if ! [ -e "$cache/.complete" ] || [ "$(cat "$cache/.complete")" != "$wanted" ]; then
  echo "board: making the board's files in $cache" >&2
  rm -rf "$cache"
  mkdir -p "$cache"
  sources=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && sources+=("$f")
  done
  suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  mmdebstrap --variant=extract --arch=armhf --include=linux-image-armmp,busybox-static --skip=cleanup/apt --quiet \
    "$suite" "$cache/armhf" "${sources[@]}" >&2
  version="$(basename "$(ls -d "$cache"/armhf/lib/modules/* | head -n 1)")"
  cp "$cache/armhf/boot/vmlinuz-$version" "$cache/vmlinuz"

  # The CLCD's port leads to a DVI bridge in the stock tree, and its fbdev
  # driver binds only to a directly connected panel-dpi with a panel-timing.
  dtc -q -I dtb -O dts -o "$cache/vexpress.dts" "$cache/armhf/usr/lib/linux-image-$version/vexpress-v2p-ca9.dtb"
  awk -v t="$timing" '
    /clcd@10020000 \{/ { clcd = 1 }
    clcd && /endpoint \{/ { sub(/endpoint \{/, "qv_clcd_out: endpoint {") }
    clcd && /remote-endpoint/ { sub(/<[^>]*>/, "<\\&qv_panel_in>"); clcd = 0 }
    { print }
    END {
      split(t, v, " ")
      print "/ {"
      print "\tpanel {"
      print "\t\tcompatible = \"panel-dpi\";"
      print "\t\tport { qv_panel_in: endpoint { remote-endpoint = <&qv_clcd_out>; }; };"
      print "\t\tpanel-timing {"
      printf "\t\t\tclock-frequency = <%d>; hactive = <%d>; vactive = <%d>;\n", v[3], v[1], v[2]
      printf "\t\t\thback-porch = <%d>; hfront-porch = <%d>; vback-porch = <%d>; vfront-porch = <%d>;\n", v[4], v[5], v[6], v[7]
      printf "\t\t\thsync-len = <%d>; vsync-len = <%d>;\n", v[8], v[9]
      print "\t\t};"
      print "\t};"
      print "};"
    }' "$cache/vexpress.dts" > "$cache/vexpress-panel.dts"
  grep -q 'qv_panel_in>' "$cache/vexpress-panel.dts" || { echo "board: the CLCD's endpoint was not found" >&2; exit 2; }
  dtc -q -I dts -O dtb -o "$cache/vexpress-panel.dtb" "$cache/vexpress-panel.dts"

  # The initramfs: busybox, the modules, the init; the armel sysroot's /lib
  # and /usr are reached through links into its 9p mount.
  depmod -b "$cache/armhf" "$version"
  root="$cache/initramfs"
  mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,kmod,sysroot,board}
  cp "$cache/armhf/bin/busybox" "$root/bin/busybox"
  ln -s busybox "$root/bin/sh"
  ln -s sysroot/lib "$root/lib"
  ln -s sysroot/usr "$root/usr"
  : > "$root/kmod/order"
  for m in "${modules[@]}"; do
    file="$(find "$cache/armhf/lib/modules/$version/kernel" -name "$m.ko*" | head -n 1)"
    [ -n "$file" ] || { echo "board: no module $m in the kernel's package" >&2; exit 2; }
    cp "$file" "$root/kmod/"
    basename "$file" >> "$root/kmod/order"
  done
  # SDL's fbcon takes a mode's timings from /etc/fb.modes, else from its own
  # table, whose 320 x 240 is double-scanned: the CLCD takes only progressive
  # modes, so the board says its panel's, as a handheld's system does.
  read -r w h clock left right upper lower hsync vsync <<< "$timing"
  printf 'mode "%sx%s"\n    geometry %s %s %s %s 16\n    timings %s %s %s %s %s %s %s\nendmode\n' \
    "$w" "$h" "$w" "$h" "$w" "$h" $((1000000000000 / clock)) "$left" "$right" "$upper" "$lower" "$hsync" "$vsync" > "$root/etc/fb.modes"
  printf 'root:x:0:0:root:/tmp:/bin/sh\nqv:x:1000:1000:quorvet:/tmp:/bin/sh\n' > "$root/etc/passwd"
  printf 'root:x:0:\nqv:x:1000:\n' > "$root/etc/group"
  install -m 755 "$here/scripts/board/init" "$root/init"
  (cd "$root" && find . | LC_ALL=C sort | cpio --quiet -o -H newc --owner 0:0) | gzip -1 > "$cache/initramfs.cpio.gz"
  rm -rf "$cache/armhf"
  echo "$wanted" > "$cache/.complete"
fi
[ "$files_only" = 0 ] || { echo "board: the board's files are in $cache" >&2; exit 0; }

for f in "$build/check/quorvet-check" "$build/driver/quorvet-run" "$build/run/quorvet.gpe"; do
  [ -x "$f" ] || { echo "board: no $f: build the ARM build first (scripts/test.sh --arm)" >&2; exit 2; }
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"
board="$out/board"
rm -rf "$board" "$out/runs" "$out/card"

# The screendumps the driver asks for in the board folder's dumps/ (NAME.want,
# driver/screen_dump.cpp): QEMU's QMP monitor on a pair of pipes writes each
# one, and its reply says it is whole; renamed to NAME.ppm then, for the
# driver to take. The driver removes both files: the request is never touched
# here, since the board's 9p client looks a file up again right after it
# made it, and a request removed that soon fails its open. Runs beside QEMU
# until it is stopped.
dumper() { # QMP_PIPES_BASE
  exec 3<> "$1.in" 4<> "$1.out"
  local line want base
  local -A answered=()
  reply() { # the command's answer, past the monitor's events
    while IFS= read -r -t 60 line <&4; do
      case "$line" in
        *'"return"'*) return 0 ;;
        *'"error"'*) echo "board: QEMU's monitor: $line" >&2; return 1 ;;
      esac
    done
    echo "board: QEMU's monitor did not answer" >&2
    return 1
  }
  IFS= read -r -t 60 line <&4 || return 0 # the greeting
  echo '{"execute": "qmp_capabilities"}' >&3
  reply || return 0
  while :; do
    for want in "$board"/dumps/*.want; do
      [ -e "$want" ] && [ -z "${answered[$want]:-}" ] || continue
      answered[$want]=1
      base="${want%.want}"
      echo "{\"execute\": \"screendump\", \"arguments\": {\"filename\": \"$base.part\"}}" >&3
      reply && mv "$base.part" "$base.ppm"
    done
    sleep 0.02
  done
}

# One boot a screen: the check's own run of that screen on the board, in the
# board's memory, copied back at the end. A boot a screen, since SDL's fbcon
# (as root) switches to a free terminal for each run and back as it quits:
# a second run on the same board waits forever for the terminal the first
# one left behind.
# The sound card's board is QEMU's virt (highmem off for this 32-bit kernel,
# no network card): its PCI xHCI with QEMU's USB sound card, whose wav
# backend records at the card's own 48000 Hz, so that QEMU converts nothing.
boot() { # JOB vexpress-a9|virt
  rm -rf "$board" && mkdir -p "$board/dumps" && cp "$1" "$board/job.sh"
  local status=0 qmp="$out/qmp" dumping machine
  rm -f "$qmp.in" "$qmp.out" && mkfifo "$qmp.in" "$qmp.out"
  dumper "$qmp" &
  dumping=$!
  if [ "${2:-vexpress-a9}" = virt ]; then
    machine=(-M virt,highmem=off -nic none -device qemu-xhci -device usb-audio,audiodev=card
      -audiodev "wav,id=card,path=$board/card.wav,out.frequency=48000,out.channels=2,out.format=s16")
  else
    machine=(-M vexpress-a9 -dtb "$cache/vexpress-panel.dtb" -audiodev none,id=quiet -global pl041.audiodev=quiet)
  fi
  timeout 600 qemu-system-arm "${machine[@]}" -smp 4 -m 1024 -display none -no-reboot \
    -kernel "$cache/vmlinuz" -initrd "$cache/initramfs.cpio.gz" \
    -append "console=ttyAMA0 quiet panic=-1 qvbuild=$build" \
    -serial "file:$board/console.txt" -monitor none -chardev "pipe,id=qmp,path=$qmp" -mon chardev=qmp,mode=control \
    -fsdev "local,id=sysroot,path=$sysroot,security_model=none,readonly=on" \
    -device virtio-9p-device,fsdev=sysroot,mount_tag=sysroot \
    -fsdev "local,id=build,path=$build,security_model=none,readonly=on" \
    -device virtio-9p-device,fsdev=build,mount_tag=build \
    -fsdev "local,id=board,path=$board,security_model=none" -device virtio-9p-device,fsdev=board,mount_tag=board ||
    status=$?
  kill "$dumping" 2> /dev/null || true
  wait "$dumping" 2> /dev/null || true
  rm -f "$qmp.in" "$qmp.out"
  [ "$status" = 0 ] || { echo "board: qemu-system-arm ended with status $status (console: $board/console.txt)" >&2; exit 2; }
}

if [ -n "$job" ]; then
  boot "$job"
  cat "$board/job.log"
  exit "$(cat "$board/job.status" 2> /dev/null || echo 2)"
fi

judge=("$build/check/quorvet-check")
[ -z "$judge_with" ] || judge=("$judge_with")
[ -n "$judge_with" ] || judge=(qemu-arm -L "$sysroot" "${judge[@]}")
if [ -n "$only" ]; then
  IFS=, read -r -a screens <<< "$only"
else
  mapfile -t screens < <("${judge[@]}" --list | awk '$1 != "stack" { print $1 }')
fi
jobfile="$out/job.sh"
planted=""
if [ -n "$fault" ]; then
  [ -e "$build/tests/faults/libquorvet-faults.so" ] || { echo "board: --fault: no faults library in $build/tests/faults" >&2; exit 2; }
  planted="LD_PRELOAD=$build/tests/faults/libquorvet-faults.so QV_FAULT=$fault"
fi
job() { # SCREEN VIDEO AUDIO: the board's job for one screen (the screendumps are the display's)
  local display=""
  [ "$2" != fbcon ] || display="SDL_FBDEV=/dev/fb0 QV_SCREEN_DUMP=/board/dumps"
  cat > "$jobfile" << JOB
export HOME=/tmp PATH=/bin $display
uname -r > /board/kernel.txt
$planted "$build/check/quorvet-check" --out /tmp/check --jobs 1 --video $2 --audio $3 --only $1 > /board/check.txt 2>&1
echo "quorvet-check on the board: $1, status \$? at \$(cut -d' ' -f1 /proc/uptime) s"
cp -a /tmp/check/runs /board/runs
JOB
}
kernel=""
display_status=0
if [ "$card_only" = 0 ]; then
  mkdir -p "$out/runs"
  for screen in "${screens[@]}"; do
    job "$screen" fbcon dummy
    echo "board: booting vexpress-a9 for $screen" >&2
    boot "$jobfile" vexpress-a9
    [ -d "$board/runs" ] || { echo "board: the board brought back no runs (see $board)" >&2; exit 2; }
    cat "$board/job.log" >&2
    cp -a "$board/runs/." "$out/runs/"
    kernel="$(cat "$board/kernel.txt")"
  done
  # The runs say where they were made, for the judge and the results' properties.
  printf 'board=vexpress-a9\nkernel=%s\n' "$kernel" >> "$out/runs/runs.txt"
  only_judge=()
  [ -z "$only" ] || only_judge=(--only "$only")
  "${judge[@]}" --judge "$out" --out "$out" "${only_judge[@]}" || display_status=$?
fi

# The screens that play sound (those of SDL_mixer, as the check lists them).
sounding=()
for screen in "${screens[@]}"; do
  if "${judge[@]}" --list | awk -v s="$screen" '$1 == s && /\(SDL_mixer\)$/ { found = 1 } END { exit !found }'; then
    sounding+=("$screen")
  fi
done
card_status=0
[ "$no_card" = 0 ] || sounding=()
if [ ${#sounding[@]} -gt 0 ]; then
  card="$out/card"
  rm -rf "$card" && mkdir -p "$card/runs"
  for screen in "${sounding[@]}"; do
    job "$screen" dummy dsp
    echo "board: booting virt with its sound card for $screen" >&2
    boot "$jobfile" virt
    [ -d "$board/runs/$screen" ] || { echo "board: the sound card's board brought back no runs (see $board)" >&2; exit 2; }
    # QEMU's emulated USB card stalls now and then (about one boot in ten
    # here), and the run waits for ever for its sound to end: such a run is
    # kept in OUT/card/stalled-SCREEN and the screen booted once more.
    if grep -Eq '^end=(timeout|hang)' "$board/runs/$screen/result.txt" 2> /dev/null; then
      echo "board: $screen hung on the sound card's board; kept in $card/stalled-$screen, booting it once more" >&2
      rm -rf "$card/stalled-$screen" && cp -a "$board" "$card/stalled-$screen"
      boot "$jobfile" virt
      [ -d "$board/runs/$screen" ] || { echo "board: the sound card's board brought back no runs (see $board)" >&2; exit 2; }
    fi
    cat "$board/job.log" >&2
    cp -a "$board/runs/." "$card/runs/"
    kernel="$(cat "$board/kernel.txt")"
    # QEMU's wav file: a 44-byte header (PCM, its rate at byte 24), then what the card played.
    wav="$board/card.wav"
    if [ "$(dd if="$wav" bs=1 skip=36 count=4 2> /dev/null)" != data ]; then
      echo "board: QEMU recorded no sound card's output for $screen ($wav)" >&2
      exit 2
    fi
    rate="$(od -An -tu4 -j24 -N4 "$wav" | tr -d ' ')"
    tail -c +45 "$wav" > "$card/runs/$screen/speaker.raw"
    printf 'rate=%s\nchannels=2\nmono_ms=0\n' "$rate" > "$card/runs/$screen/speaker.txt"
  done
  printf 'board=virt\nkernel=%s\n' "$kernel" >> "$card/runs/runs.txt"
  sounding_list="$(IFS=,; echo "${sounding[*]}")"
  "${judge[@]}" --judge "$card" --out "$card" --only "$sounding_list" || card_status=$?
fi
rm -f "$jobfile"
# The worse of the two judges: an error (2) before a failed check (1).
for status in 2 1; do
  if [ "$display_status" = "$status" ] || [ "$card_status" = "$status" ]; then exit "$status"; fi
done
[ "$display_status" = 0 ] && [ "$card_status" = 0 ] || exit 2
exit 0
