#!/usr/bin/env bash
# Builds the Linux artefacts for one processor into OUTDIR and prints their paths:
#   tesk_VERSION_ARCH.deb              the Debian package: the demo with a menu entry and icons, the
#                                      tools, the images in /usr/share/tesk, the static libraries,
#                                      headers, CMake package and pkg-config files
#   tesk-VERSION-linux-MACHINE.tar.gz  the same install tree, relocatable, with LICENSE and README.md
# Both carry packaging/linux/README.md, for the people who install or unpack them (in the .deb as
# /usr/share/doc/tesk/README.md.gz).
# ARCH is amd64 (MACHINE x86_64) or arm64 (cross-built with Debian's compilers; its
# tesk-make-images runs under qemu-user to draw the icon). Builds in build/package-ARCH (Release)
# and installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ $# -ne 2 ] || { [ "$1" != amd64 ] && [ "$1" != arm64 ]; }; then
  echo "usage: packaging/linux.sh amd64|arm64 OUTDIR" >&2
  exit 2
fi
arch=$1
. packaging/version.sh
. scripts/jobs.sh

cmake_options=(-DCMAKE_BUILD_TYPE=Release -DTESK_BUILD_TESTS=OFF)
emulator=()
scripts/setup package
case $arch in
  amd64) machine=x86_64 ;;
  arm64)
    machine=arm64
    scripts/setup arm64
    cmake_options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake")
    # As in scripts/cross: the arm64 libraries from Debian's multiarch folders.
    export QEMU_LD_PREFIX=/
    emulator=(qemu-aarch64-static)
    ;;
esac

# Debian's hardening flags (stack protector, checked C library calls, relocations bound and made
# read-only at start); the Release build's own optimisation stays, and --strip drops what -g adds.
hardening() {
  DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" |
    sed -E 's/(^| )-g( |$)/ /; s/(^| )-O2( |$)/ /'
}
cmake_options+=(-DCMAKE_CXX_FLAGS="$(hardening CPPFLAGS) $(hardening CXXFLAGS)"
  -DCMAKE_EXE_LINKER_FLAGS="$(hardening LDFLAGS)")

changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [ "$changelog_version" != "$TESK_VERSION" ]; then
  echo "packaging/changelog's latest entry is $changelog_version, the project is $TESK_VERSION" >&2
  exit 1
fi
# Every date in the artefacts is the last commit's, so that a rebuild gives the same bytes.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)}
export SOURCE_DATE_EPOCH=$epoch

build=build/package-$arch
# Configures the build with the library folder given, relative to the prefix, and builds it; only
# the install rules and the pkg-config files depend on that folder, so a change rebuilds nothing.
configure() {
  cmake -S . -B "$build" "${cmake_options[@]}" -DCMAKE_INSTALL_LIBDIR="$1" >/dev/null
  run_quietly cmake --build "$build" -j "$jobs"
}

mkdir -p "$2"
outdir=$(cd "$2" && pwd)
work=$root/$build/artefacts
rm -rf "$work"
mkdir -p "$work"

# The icon: the mark that tesk-make-images draws at each of the hicolor theme's usual sizes, with
# its alpha. TGA files are stored bottom row first, which ImageMagick 6 follows only with
# -auto-orient.
make_icons() {
  local tree=$1
  "${emulator[@]}" "$tree/usr/bin/tesk-make-images" --icons "$work/icon"
  local size
  for size in 16 24 32 48 64 128 256; do
    local dir=$tree/usr/share/icons/hicolor/${size}x$size/apps
    mkdir -p "$dir"
    convert "$work/icon/tesk-$size.tga" -auto-orient -strip -define png:exclude-chunks=date,time \
      "PNG32:$dir/tesk.png"
  done
}

# The licence in Debian's machine-readable form: the copyright line, then the licence's own text
# (all that follows LICENSE's first blank line) as it is, indented, blank lines written " .".
write_copyright() {
  local copyright
  copyright=$(sed -n 's/^Copyright (c) //p' LICENSE | head -n 1)
  {
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: Tesk"
    echo
    echo "Files: *"
    echo "Copyright: $copyright"
    echo "License: Zlib"
    sed '1,/^$/d' LICENSE | sed 's/^$/./; s/^/ /'
  } >"$1"
}

# The README of the artefacts, into $1, with their version and names.
write_readme() {
  local multiarch
  multiarch=$(dpkg-architecture -a "$arch" -q DEB_HOST_MULTIARCH 2>/dev/null)
  sed -e "s/@VERSION@/$TESK_VERSION/g" -e "s/@ARCH@/$arch/g" -e "s/@MACHINE@/$machine/g" \
    -e "s/@MULTIARCH@/$multiarch/g" packaging/linux/README.md >"$1"
}

# Depends, from the libraries that the programs link, as dpkg-shlibdeps finds their packages; it
# wants the package's tree in debian/PACKAGE beside a debian/control.
depends_of() {
  printf 'Source: tesk\n\nPackage: tesk\nArchitecture: any\n' >"$work/debian/control"
  (cd "$work" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O debian/tesk/usr/bin/*) |
    sed -n 's/^shlibs:Depends=//p'
}

# What cmake --install --strip leaves that no user needs, as Debian's own packages drop it: the
# compilers' .comment and .note sections, and the archives' debugging information and dates.
# Takes the folders of the programs and of the libraries.
strip_more() {
  local strip
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
  "$strip" --remove-section=.comment --remove-section=.note "$1"/*
  "$strip" --strip-debug --remove-section=.comment --remove-section=.note \
    --enable-deterministic-archives "$2"/*.a
}

# The manual pages, with the version, into share/man/man1 of the tree.
install_manuals() {
  local dir=$1/share/man/man1 page
  mkdir -p "$dir"
  for page in packaging/man/*.1; do
    sed "s/@VERSION@/$TESK_VERSION/" "$page" | gzip -9n >"$dir/$(basename "$page").gz"
  done
}

build_deb() {
  local tree=$work/debian/tesk
  # Debian's multiarch folder, where pkg-config and CMake look first for this processor.
  local multiarch
  multiarch=$(dpkg-architecture -a "$arch" -q DEB_HOST_MULTIARCH 2>/dev/null)
  configure "lib/$multiarch"
  DESTDIR=$tree cmake --install "$build" --strip --prefix /usr >/dev/null
  strip_more "$tree/usr/bin" "$tree/usr/lib/$multiarch"
  install_manuals "$tree/usr"
  install -D -m 644 packaging/tesk.desktop "$tree/usr/share/applications/tesk.desktop"
  make_icons "$tree"
  local doc=$tree/usr/share/doc/tesk
  mkdir -p "$doc"
  write_copyright "$doc/copyright"
  gzip -9n <packaging/changelog >"$doc/changelog.gz"
  write_readme "$work/README.md"
  gzip -9n <"$work/README.md" >"$doc/README.md.gz"

  local depends size
  mkdir -p "$tree/DEBIAN"  # which tells dpkg-shlibdeps where the package's root is
  depends=$(depends_of)
  size=$(du -sk --apparent-size "$tree/usr" | cut -f 1)
  sed -e "s/@VERSION@/$TESK_VERSION/" -e "s/@ARCH@/$arch/" -e "s/@INSTALLED_SIZE@/$size/" \
    -e "s/@DEPENDS@/$depends/" packaging/control.in >"$tree/DEBIAN/control"
  (cd "$tree" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$tree/DEBIAN/md5sums"

  find "$tree" -type d -exec chmod 755 {} +
  find "$tree" -type f -exec chmod 644 {} +
  chmod 755 "$tree"/usr/bin/*
  find "$tree" -exec touch -h -d "@$epoch" {} +
  deb=$outdir/tesk_${TESK_VERSION}_$arch.deb
  # Built beside and renamed, so that a failure never leaves a partial package in its place.
  dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb.part" >/dev/null
  mv "$deb.part" "$deb"
}

build_tarball() {
  local top=tesk-$TESK_VERSION-linux-$machine
  local tree=$work/tar/$top
  configure lib
  cmake --install "$build" --strip --prefix "$tree" >/dev/null
  strip_more "$tree/bin" "$tree/lib"
  install_manuals "$tree"
  install -m 644 LICENSE "$tree/"
  write_readme "$tree/README.md"
  chmod 644 "$tree/README.md"
  tarball=$outdir/$top.tar.gz
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -C "$work/tar" -cf - "$top" |
    gzip -9n >"$tarball.part"
  mv "$tarball.part" "$tarball"
}

build_deb
build_tarball
echo "$deb"
echo "$tarball"
