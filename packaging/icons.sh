# Sourced by the packaging scripts: the project's icons, all made from one square PNG.

# icon_source IMAGES OUT COMMAND...: that PNG, into OUT: the effect's first frame, the light on the
# word, cropped square, as COMMAND (tesk-render, with an emulator in front where one is needed)
# renders it in the folder IMAGES, which holds the demo's images. TGA frames are stored bottom row
# first, which ImageMagick 6 follows only with -auto-orient.
icon_source() {
  local images=$1 out=$2
  shift 2
  local frames
  frames=$(mktemp -d)
  (cd "$images" && "$@" --out "$frames" 0) >/dev/null
  convert "$frames/frame-000000.tga" -auto-orient -gravity center -crop 480x480+0+0 +repage \
    -strip -define png:exclude-chunks=date,time "$out"
  rm -rf "$frames"
}

# icon_png SOURCE SIZE OUT: the icon at SIZE x SIZE pixels, with no date in it.
icon_png() {
  convert "$1" -resize "${2}x$2" -strip -define png:exclude-chunks=date,time "$3"
}

# favicon SOURCE OUT: the web page's icon, at the sizes that browsers show in tabs and lists.
favicon() {
  convert "$1" -strip -define icon:auto-resize=48,32,16 "$2"
}
