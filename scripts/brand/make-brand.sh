#!/usr/bin/env bash
# Redraws the brand assets from the display face: the fonts, logos and icons that the page,
# the build and the desktop host use. The results are committed so a build never needs
# ImageMagick; run this again only when the brand changes.
set -euo pipefail
cd "$(dirname "$0")/../.."

PKG=node_modules/@fontsource/unbounded
FONT_SRC=$PKG/files/unbounded-latin-800-normal.woff
[ -f "$FONT_SRC" ] || { echo "missing $FONT_SRC (npm install)" >&2; exit 1; }

FONTS=web/page/fonts
IMG=web/page/img
ICONS=shell/icons
mkdir -p "$FONTS" "$IMG" "$ICONS"
cp "$FONT_SRC" "$FONTS/display-800.woff"
cp "$PKG/LICENSE" "$FONTS/LICENSE-display-face.txt"
FONT="$FONTS/display-800.woff"

WHITE='#FFFFFF'
INK='#1D1D1F'
LAV='#D4B5FE'
LAV2='#B48AF7'
VIOLET='#8F5BEA'

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

# Word mark, 400 x 81: the name in heavy wide capitals, a lavender line beneath.
wordmark() { # fill, last-line fill, output
  convert -background none -fill "$1" -font "$FONT" -size 400x label:KALMUNDO -trim +repage \
    -resize 400x52 "$T/w1.png"
  convert -background none -fill "$2" -font "$FONT" -pointsize 15 -kerning 9.2 \
    label:'DIGITAL STUDIO' -trim +repage -resize 400x15 "$T/w2.png"
  convert -size 400x81 xc:none \
    "$T/w1.png" -gravity northwest -geometry +0+4 -composite \
    "$T/w2.png" -gravity southwest -geometry +1+5 -composite \
    -define png:color-type=6 -strip "$3"
}
wordmark "$WHITE" "$LAV" "$IMG/logo-word-white.png"
wordmark "$INK" "$VIOLET" "$IMG/logo-word-dark.png"

# Monogram, 291 x 64: the initials with a small four-pointed star.
star() { # size, fill, output – a four-pointed star with slim waist
  local s=$1 h=$(( $1 / 2 )) w=$(( $1 / 9 ))
  convert -size "${s}x${s}" xc:none -fill "$2" -draw \
    "polygon $h,0 $((h + w)),$((h - w)) $s,$h $((h + w)),$((h + w)) $h,$s $((h - w)),$((h + w)) 0,$h $((h - w)),$((h - w))" \
    "$3"
}
convert -background none -fill "$WHITE" -font "$FONT" -pointsize 120 -kerning 4 label:KMD -trim +repage \
  -resize x56 "$T/m1.png"
star 26 "$LAV" "$T/star.png"
convert -size 291x64 xc:none \
  "$T/m1.png" -gravity west -geometry +4+4 -composite \
  "$T/star.png" -gravity northwest -geometry +"$(( $(identify -format %w "$T/m1.png") + 12 ))"+2 -composite \
  -define png:color-type=6 -strip "$IMG/logo-mark-white.png"

# Application icon: ascending bars and a spark on a violet tile, drawn at 1024 and scaled down.
convert -size 1024x1024 xc:none -fill white \
  -draw 'roundrectangle 232,560 352,792 34,34' \
  -draw 'roundrectangle 452,420 572,792 34,34' \
  -draw 'roundrectangle 672,270 792,792 34,34' "$T/bars.png"
convert "$T/bars.png" \( +clone -background 'rgba(40,10,90,0.55)' -shadow 60x18+0+18 \) +swap \
  -background none -layers merge +repage -crop 1024x1024+0+0 +repage "$T/bars-shadow.png"
star 220 '#FBF7FF' "$T/bigstar.png"
icon() { # corner radius, output
  convert -size 1024x1024 gradient:"$LAV2"-"$VIOLET" \
    \( -size 1024x1024 radial-gradient:'rgba(255,255,255,0.28)'-'rgba(255,255,255,0)' -geometry -260-300 \) \
    -compose over -composite \
    "$T/bars-shadow.png" -compose over -composite \
    "$T/bigstar.png" -geometry +708+92 -compose over -composite \
    \( -size 1024x1024 xc:black -fill white -draw "roundrectangle 0,0 1023,1023 $1,$1" \) \
    -alpha off -compose copy_opacity -composite -strip "$2"
}
icon 228 "$T/icon1024.png"
icon 0 "$T/square1024.png"

mkdir -p "$IMG/appicons"
# The touch icon is opaque: platforms round it themselves.
convert "$T/square1024.png" -alpha off -resize 180x180 -depth 8 -strip "$IMG/appicons/orvix-ranking-180.png"
convert "$T/icon1024.png" -resize 512x512 -depth 8 -define png:color-type=6 -strip "$IMG/appicons/orvix-ranking-512.png"
convert "$T/icon1024.png" -resize 256x256 -depth 8 -define png:color-type=6 -strip "$ICONS/icon.png"
for s in 16 24 32 48 64 256; do
  convert "$T/icon1024.png" -resize "${s}x${s}" -depth 8 -define png:color-type=6 -strip "$T/ico-$s.png"
done
convert "$T"/ico-16.png "$T"/ico-24.png "$T"/ico-32.png "$T"/ico-48.png "$T"/ico-64.png "$T"/ico-256.png \
  "$ICONS/icon.ico"
# The desktop's icon theme (hicolor) of the Debian package takes one PNG per size.
mkdir -p "$ICONS/hicolor"
for s in 16 24 32 48 64 128 256 512; do
  convert "$T/icon1024.png" -resize "${s}x${s}" -depth 8 -define png:color-type=6 -strip "$ICONS/hicolor/$s.png"
done
echo "brand assets written"
