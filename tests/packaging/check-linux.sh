#!/usr/bin/env bash
# Uses the Linux artefacts that packaging/linux.sh made as their users would, and fails when one
# is wrong:
#   tests/packaging/check-linux.sh ARCH DIR     ARCH amd64 or arm64, DIR the folder that holds them
# The .deb: lintian reports no error; unpacked into a scratch root, it holds the project's images,
# its desktop entry is valid and names an icon that it holds at the sizes of its folders, a mark
# that reads at the small ones (transparent corners, bright against its ground), and the
# demo, started as the entry says (Exec in Path, both mapped into the root), shows frames of the
# effect exactly as the package's tesk-render renders them, in a window whose class is the entry's
# name, and ends on SIGTERM with status 0. The tarball: unpacked into a fresh folder, it names no
# file of the place it was built in, its tesk-render renders what the .deb's does, its demo started
# in another folder shows the effect as the .deb's does, and (on amd64)
# the toolkit's examples build against it, and against the unpacked .deb, with CMake and pkg-config
# and their programs run (tests/consumer/RunConsumer.cmake). Both carry one README for their
# users: every file it names in the tarball's terms or under /usr/ is in the tarball or the .deb,
# every link it makes leads to a file of the tarball, and (on amd64) the commands it gives for the
# tools do what it says, in the unpacked tarball and in the unpacked .deb, and its example builds
# against the unpacked .deb with CMake and with its pkg-config line, and runs.
# Needs an X server (DISPLAY); arm64's programs run under qemu-user, as in scripts/cross.
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD

if [ $# -ne 2 ] || { [ "$1" != amd64 ] && [ "$1" != arm64 ]; }; then
  echo "usage: tests/packaging/check-linux.sh amd64|arm64 DIR" >&2
  exit 2
fi
arch=$1
dist=$(cd "$2" && pwd)
. packaging/version.sh
emulator=()
machine=x86_64
if [ "$arch" = arm64 ]; then
  machine=arm64
  export QEMU_LD_PREFIX=/
  emulator=(qemu-aarch64-static)
fi
deb=$dist/tesk_${TESK_VERSION}_$arch.deb
tarball=$dist/tesk-$TESK_VERSION-linux-$machine.tar.gz

fail() {
  echo "check-linux: $*" >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "needs an X server: run it under xvfb-run"

scratch=$(mktemp -d)
demo=""
cleanup() {
  if [ -n "$demo" ]; then
    kill -CONT "$demo" 2>/dev/null || true
    kill -KILL "$demo" 2>/dev/null || true
    wait "$demo" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "== lintian $(basename "$deb")"
lintian --fail-on error "$deb" || fail "lintian reports errors in $deb"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for image in background light bump; do
  cmp -s "$root/usr/share/tesk/$image.tga" "data/$image.tga" ||
    fail "the .deb's /usr/share/tesk/$image.tga is not the project's data/$image.tga"
done
entry=$root/usr/share/applications/tesk.desktop
[ -f "$entry" ] || fail "the .deb has no /usr/share/applications/tesk.desktop"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
key() {
  sed -n "s/^$1=//p" "$entry" | head -n 1
}

# The icon that the entry names, at every size the package has it, each the size of its folder.
icon=$(key Icon)
icons=$(find "$root/usr/share/icons/hicolor" -path "*/apps/$icon.png" 2>/dev/null | sort || true)
[ -n "$icons" ] || fail "no icon $icon.png in the package's hicolor theme"
for file in $icons; do
  folder=$(basename "$(dirname "$(dirname "$file")")")
  size=$(identify -format '%wx%h' "$file")
  [ "$size" = "$folder" ] || fail "$file is $size, not $folder"
done
# At the sizes of menus, panels and file lists the icon is a mark: transparent corners, and of
# the pixels it draws (alpha above a half) a fifth bright (luminance 160 of 255 and up) and a
# quarter dark (90 and down), so that the mark stands out from its ground.
for size in 16 24 32 48; do
  file=$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
  [ -f "$file" ] || fail "no $icon.png of $size pixels in the package's hicolor theme"
  share() {
    convert "$file" -alpha on -channel R -fx "a > 0.5 && $1" -separate -format '%[fx:mean]' info:
  }
  luminance="(0.2126 * r + 0.7152 * g + 0.0722 * b)"
  corners=$(convert "$file" -alpha on \
    -format '%[fx:p{0,0}.a + p{w-1,0}.a + p{0,h-1}.a + p{w-1,h-1}.a]' info:)
  drawn=$(share 1) bright=$(share "$luminance >= 160 / 255") dark=$(share "$luminance <= 90 / 255")
  echo "the $size-pixel icon: corners' alpha $corners, drawn $drawn, bright $bright, dark $dark"
  [ "$corners" = 0 ] || fail "the $size-pixel icon's corners are not transparent"
  awk -v d="$drawn" -v b="$bright" -v k="$dark" 'BEGIN { exit !(d > 0 && b >= d / 5 && k >= d / 4) }' ||
    fail "the $size-pixel icon is no mark: of its pixels, a share $drawn drawn, $bright bright, $dark dark"
done

# The entry's command, mapped into the root: a bare name is looked up in the folders of the
# system's PATH there.
read -r -a command <<<"$(key Exec)"
program=${command[0]:-}
[ -n "$program" ] || fail "the desktop entry has no Exec"
if [[ $program != */* ]]; then
  for folder in /usr/local/bin /usr/bin /bin /usr/games; do
    if [ -x "$root$folder/$program" ]; then
      program=$folder/$program
      break
    fi
  done
fi
[ -x "$root$program" ] || fail "the entry's Exec $program is not a program of the package"
arguments=()
for argument in "${command[@]:1}"; do
  [[ $argument == %* ]] || arguments+=("$argument")  # the field codes stand for nothing here
done
path=$(key Path)
if [ -z "$path" ] || [ ! -d "$root$path" ]; then
  fail "the entry's Path '$path' is not a folder of the package"
fi
render_in_package() {
  (cd "$root$path" && "${emulator[@]}" "$root/usr/bin/tesk-render" "$@")
}

# The red, green and blue of frames of the effect, one signature a line (line n + 1 for frame n),
# rendered in batches as far as they are needed.
signatures=$scratch/signatures
: >"$signatures"
signatures_up_to() {
  local have
  have=$(wc -l <"$signatures")
  while [ "$have" -le "$1" ]; do
    local last=$((have + 49))
    render_in_package --out "$scratch/frames" "$have-$last" >/dev/null
    # Frames are stored bottom row first; ImageMagick 6 follows that only with -auto-orient.
    convert "$scratch"/frames/frame-*.tga -auto-orient -alpha off -format '%#\n' info: >>"$signatures"
    rm -rf "$scratch/frames"
    have=$((last + 1))
  done
}

# The demo's window: one titled "Tesk", mapped, of the process started.
demo_window() {
  local window
  for window in $(xwininfo -root -tree | awk '/"Tesk"/ {print $1}'); do
    if xwininfo -id "$window" 2>/dev/null | grep -q "IsViewable" &&
      xprop -id "$window" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $demo"; then
      echo "$window"
      return
    fi
  done
}

# The number of the frame after $1 that the window shows, or nothing: the demo is stopped while
# its window is read, and frame n is shown no sooner than n pauses of 16 ms after the start.
shown_frame_after() {
  local _
  for _ in 1 2 3 4 5; do
    sleep 0.5
    kill -STOP "$demo"
    local bound=$((($(date +%s%N) - started) / 16000000 + 1))
    import -window "$window" "$scratch/shot.png" || true
    kill -CONT "$demo"
    [ -f "$scratch/shot.png" ] || continue
    local shown
    shown=$(convert "$scratch/shot.png" -alpha off -format '%#' info:)
    rm -f "$scratch/shot.png"
    signatures_up_to "$bound"
    local n
    n=$(sed -n "$(($1 + 2)),$((bound + 1))p" "$signatures" | grep -n -m 1 -x "$shown" | cut -d: -f 1)
    if [ -n "$n" ]; then
      echo $((n + $1))
      return
    fi
  done
}

# Starts the demo, PROGRAM with ARGUMENTS, in the folder FOLDER, and fails unless its window shows
# two frames of the effect exactly, has the desktop entry's class and ends on SIGTERM with status
# 0.
check_demo() {
  local folder=$1
  shift
  started=$(date +%s%N)
  (cd "$folder" && exec "${emulator[@]}" "$@") >"$scratch/demo.out" 2>&1 &
  demo=$!
  window=""
  for _ in $(seq 200); do
    window=$(demo_window)
    [ -n "$window" ] && break
    kill -0 "$demo" 2>/dev/null || fail "the demo ended: $(cat "$scratch/demo.out")"
    sleep 0.1
  done
  [ -n "$window" ] || fail "the demo showed no window in 20 s"
  local first later
  first=$(shown_frame_after -1)
  [ -n "$first" ] || fail "the demo's window showed no frame of the effect"
  later=$(shown_frame_after "$first")
  [ -n "$later" ] || fail "the demo's window showed frame $first, then no later one"
  echo "the window showed frames $first and $later"

  local class wanted
  class=$(xprop -id "$window" WM_CLASS)
  wanted=$(basename "$entry" .desktop)
  [ "$class" = "WM_CLASS(STRING) = \"$wanted\", \"$wanted\"" ] ||
    fail "the window's class is not that of $wanted.desktop: $class"
  echo "$class"

  kill -TERM "$demo"
  local status=0
  wait "$demo" || status=$?
  demo=""
  [ "$status" -eq 0 ] || fail "the demo ended with status $status on SIGTERM: $(cat "$scratch/demo.out")"
}

echo "== the demo as its desktop entry starts it: $program in $path"
check_demo "$root$path" "$root$program" "${arguments[@]}"

echo "== $(basename "$tarball") unpacked into a fresh folder"
fresh=$scratch/fresh
mkdir -p "$fresh"
tar -xzf "$tarball" -C "$fresh"
top=tesk-$TESK_VERSION-linux-$machine
[ "$(ls -A "$fresh")" = "$top" ] || fail "the tarball's top folder is not $top alone: $(ls -A "$fresh")"
tree=$fresh/$top
for file in LICENSE README.md bin/tesk bin/tesk-render bin/tesk-tga bin/tesk-make-images \
  include/tesk/io/CTGA.h lib/libtesk.a lib/libtesk-io.a lib/cmake/Tesk/TeskConfig.cmake \
  lib/pkgconfig/tesk.pc lib/pkgconfig/tesk-io.pc share/tesk/background.tga share/tesk/light.tga \
  share/tesk/bump.tga; do
  [ -f "$tree/$file" ] || fail "the tarball has no $top/$file"
done
cmp -s "$tree/LICENSE" LICENSE || fail "the tarball's LICENSE is not the project's"
baked=$(grep -rlF "$source_dir" "$tree" || true)
[ -z "$baked" ] || fail "files of the tarball name the folder it was built in: $baked"

echo "== the README of both, as their users read it"
readme=$tree/README.md
gunzip -c "$root/usr/share/doc/tesk/README.md.gz" 2>/dev/null | cmp -s - "$readme" ||
  fail "the .deb's /usr/share/doc/tesk/README.md.gz is not the tarball's README.md"
# What looks into the tree, or into the repository it was built from: a name in backquotes that
# begins with a top-level name of either, and every link's target.
top_names=$( (ls -A "$tree"; ls -A "$source_dir") | sort -u)
named=$( (grep -o '`[^`]*`' "$readme" || true) | tr -d '`' | sort -u)
while IFS= read -r name; do
  case $name in
    /usr | /usr/*)
      [ -e "$root$name" ] || fail "the README names $name, which the .deb does not hold"
      ;;
    *)
      if grep -qxF -e "${name%%/*}" <<<"$top_names"; then
        [ -e "$tree/$name" ] || fail "the README names $name, which the tarball does not hold"
      fi
      ;;
  esac
done <<<"$named"
links=$( (grep -oE '\]\([^)]*\)' "$readme" || true) | sed -E 's/^\]\(//; s/\)$//; s/#.*//' | sort -u)
while IFS= read -r link; do
  [ -z "$link" ] || [[ $link == *://* ]] || [ -e "$tree/$link" ] ||
    fail "the README links to $link, which the tarball does not hold"
done <<<"$links"
echo "what it names is there"
# Its block of shell commands whose first line is the comment $1, without that line.
readme_commands() {
  sed -n "/^\`\`\`sh\$/{n;/^# $1\$/{:a;n;/^\`\`\`\$/q;p;ba}}" "$readme"
}
# The commands for the tools, as a user copies them: from the tarball's folder, and with the .deb
# installed, its /usr the unpacked .deb's. They make the images anew and render frames 0 to 99.
check_tool_commands() {
  local where=$1 images=$2 frames=$3 commands=$4
  [ -n "$commands" ] || fail "the README gives no commands $where"
  local output
  output=$(cd "$where" && HOME=$scratch/home bash -euo pipefail -c "$commands" 2>&1) ||
    fail "the README's commands failed in $where:"$'\n'"$commands"$'\n'"$output"
  grep -q "^width: 640$" <<<"$output" || fail "the README's tesk-tga printed no header: $output"
  for image in background light bump; do
    cmp -s "$images/$image.tga" "data/$image.tga" ||
      fail "the README's tesk-make-images did not make $images/$image.tga"
  done
  [ "$(ls "$frames" | wc -l)" -eq 100 ] && [ -f "$frames/frame-000099.tga" ] ||
    fail "the README's tesk-render did not render frames 0 to 99 into $frames"
}
if [ "$arch" = amd64 ]; then
  mkdir -p "$scratch/home"
  check_tool_commands "$tree" "$tree/images" "$tree/frames" \
    "$(readme_commands "in $top:")"
  mkdir -p "$scratch/deb-user"
  check_tool_commands "$scratch/deb-user" "$scratch/deb-user/images" "$scratch/home/tesk-frames" \
    "PATH=$root/usr/bin:\$PATH; $(readme_commands "with the .deb installed:" | sed "s|/usr/|$root/usr/|g")"
  rm -rf "$tree/images" "$tree/frames"
  echo "its commands for the tools do what it says, in the tarball and with the .deb"
fi

rendered=$( (cd "$tree/share/tesk" && "${emulator[@]}" ../../bin/tesk-render --out "$scratch/tar-frames" 40))
[ "$rendered" = "$scratch/tar-frames/frame-000040.tga" ] || fail "the tarball's tesk-render printed '$rendered'"
render_in_package --out "$scratch/deb-frames" 40 >/dev/null
cmp -s "$scratch/tar-frames/frame-000040.tga" "$scratch/deb-frames/frame-000040.tga" ||
  fail "the tarball's tesk-render renders frame 40 otherwise than the .deb's"
echo "its tesk-render rendered frame 40 as the .deb's does"
# Started from a folder without the images, the demo reads those of its own tree.
elsewhere=$scratch/elsewhere
mkdir -p "$elsewhere"
echo "== the tarball's demo started in a folder without the images"
check_demo "$elsewhere" "$tree/bin/tesk"

# The examples need this machine's compiler and pkg-config, so the native trees' alone. The
# .deb's tree serves where it was unpacked as well, since its CMake package and pkg-config files
# find their prefix from where they lie.
if [ "$arch" = amd64 ]; then
  consume() {
    cmake -DPREFIX="$1" -DLIBDIR="$2" -DSOURCE_DIR="$source_dir" -DWORK_DIR="$scratch/consumer" \
      -DCXX_COMPILER=c++ -DMAKE_PROGRAM=make -P tests/consumer/RunConsumer.cmake
  }
  echo "== the toolkit's examples against the unpacked tarball"
  consume "$tree" lib
  echo "== the toolkit's examples against the unpacked .deb"
  consume "$root/usr" "lib/$(dpkg-architecture -a "$arch" -q DEB_HOST_MULTIARCH 2>/dev/null)"

  # The package README's example, each file the block whose first line names it, built as it says
  # against the unpacked .deb: with CMake, and with its pkg-config line as it stands. The root's
  # /usr/include stands for the system's, which the compiler searches as it is.
  echo "== the package README's example against the unpacked .deb"
  example=$scratch/example
  mkdir -p "$example"
  for file in size.cpp CMakeLists.txt; do
    awk -v file="$file" '/^```/ {inside = 0; prev = $0; next}
      prev ~ /^```(cpp|cmake)$/ && (index($0, "// " file ":") == 1 || index($0, "# " file ":") == 1) {
        inside = 1
      }
      inside {print} {prev = $0}' "$readme" >"$example/$file"
    [ -s "$example/$file" ] || fail "the package README has no block for $file"
  done
  pkg_config_line=$(grep -m 1 '^c++ .*pkg-config' "$readme") ||
    fail "the package README gives no pkg-config line"
  multiarch=$(dpkg-architecture -a "$arch" -q DEB_HOST_MULTIARCH 2>/dev/null)
  as_installed=(env CPLUS_INCLUDE_PATH="$root/usr/include"
    PKG_CONFIG_PATH="$root/usr/lib/$multiarch/pkgconfig")
  (cd "$example" && "${as_installed[@]}" cmake -S . -B build -DCMAKE_PREFIX_PATH="$root/usr" \
    >/dev/null && "${as_installed[@]}" cmake --build build >/dev/null) ||
    fail "the package README's example does not build with CMake"
  (cd "$example" && "${as_installed[@]}" bash -euo pipefail -c "$pkg_config_line") ||
    fail "the package README's '$pkg_config_line' fails"
  for program in "$example/build/size" "$example/size"; do
    shown=$("$program" "$root/usr/share/tesk/bump.tga")
    [ "$shown" = "640 x 480" ] || fail "$program printed '$shown', not '640 x 480'"
  done
  echo "both builds print the image's size"
fi
echo "== the $arch artefacts passed"
