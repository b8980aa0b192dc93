#!/bin/sh
# Writes the image files of the decoder tests with ImageMagick: each picture of this folder's
# pixel lists (ImageMagick's own text format) in the file kinds named below. Usage:
# make_images.sh SOURCE_DIR OUTPUT_DIR
set -eu
src=$1
out=$2
mkdir -p "$out"
make() {  # output name, source list, ImageMagick options and output format prefix
  name=$1 list=$2 format=$3
  shift 3
  convert "txt:$src/$list.txt" "$@" "$format:$out/$name.tmp"
  mv "$out/$name.tmp" "$out/$name"
}
make bmp-1bit.bmp palette2 bmp3 -type Palette -compress None
make bmp-4bit.bmp palette5 bmp3 -type Palette -compress None
make bmp-8bit.bmp palette24 bmp3 -type Palette -compress None
make bmp-rle8.bmp palette5 bmp3 -type Palette -compress RLE
make bmp-os2-4bit.bmp palette5 bmp2 -type Palette
make bmp-os2-24bit.bmp palette24 bmp2 -type TrueColor
make bmp-rgb555.bmp rgb555 bmp -define bmp:subtype=RGB555
make bmp-rgb565.bmp rgb565 bmp -define bmp:subtype=RGB565
make bmp-argb1555.bmp argb1555 bmp -define bmp:subtype=ARGB1555
make bmp-argb4444.bmp argb4444 bmp -define bmp:subtype=ARGB4444
make bmp-v5-argb.bmp rgba bmp
# ImageMagick writes a TGA's rows in the order it holds them and takes the descriptor's
# row-order bit from the orientation tag alone; a tag is given to keep the two in agreement.
make tga-mapped.tga palette5 tga -type Palette -orient TopLeft
make tga-mapped-rle.tga palette5 tga -flip -orient BottomLeft -type Palette -compress RLE
