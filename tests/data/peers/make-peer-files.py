#!/usr/bin/python3
"""Writes TGA files with ImageMagick and Pillow, each with the decode that its own program gives
(raw RGBA bytes, row 0 at the top), and the manifest that the tests read.

Run from this directory: ./make-peer-files.py  (needs Debian's imagemagick and python3-pil)."""
import subprocess
from PIL import Image


def sources():
    small = Image.new('RGBA', (7, 5))
    for y in range(5):
        for x in range(7):
            small.putpixel((x, y), (x * 36 + 3, y * 50 + 7, (x * y * 13 + 100) % 256,
                                    255 if (x + y) % 3 else 128))
    # Flat stretches that cross rows, runs longer than a packet, and lone pixels.
    stripes = Image.new('RGBA', (150, 6))
    for y in range(6):
        for x in range(150):
            band = (x + 150 * y) // 97
            lone = (x * 7 + y) % 41 == 0
            stripes.putpixel((x, y), (band * 60 % 256, 200 if lone else 40, y * 40, 255))
    return {'small': small, 'stripes': stripes}


def rgba_of_imagemagick(path):
    # Without -auto-orient ImageMagick hands out the rows in stored order, whatever the file says.
    return subprocess.run(['convert', path, '-auto-orient', '-depth', '8', 'rgba:-'], check=True,
                          capture_output=True).stdout


manifest = []
for name, image in sources().items():
    png = f'/tmp/peer-source-{name}.png'
    image.save(png)
    for kind in ['TrueColor', 'TrueColorAlpha', 'Grayscale', 'Palette']:
        for compression in ['None', 'RLE']:
            for orient in ['Undefined', 'TopLeft']:
                tga = f'imagemagick-{name}-{kind}-{compression}-{orient}.tga'.lower()
                subprocess.run(['convert', png, '-orient', orient, '-type', kind, '-compress',
                                compression, tga], check=True)
                open(tga[:-4] + '.rgba', 'wb').write(rgba_of_imagemagick(tga))
                manifest.append((tga, image.size, 'exact'))
    for mode in ['RGB', 'RGBA', 'L', 'LA', 'P']:
        for compression in [None, 'tga_rle']:
            for orientation in [-1, 1]:
                tga = (f'pillow-{name}-{mode}-{compression or "raw"}-'
                       f'{"top" if orientation > 0 else "bottom"}.tga').lower()
                converted = image.convert(mode)
                converted.save(tga, compression=compression, orientation=orientation)
                decoded = Image.open(tga).convert('RGBA').tobytes()
                open(tga[:-4] + '.rgba', 'wb').write(decoded)
                # 16-bit greyscale holds grey and alpha; the reader takes the grey from the
                # most significant byte, which is the alpha.
                rule = 'grey-from-most-significant-byte' if mode == 'LA' else 'exact'
                manifest.append((tga, image.size, rule))

with open('manifest.txt', 'w') as out:
    out.write('# file width height rule\n')
    for tga, (w, h), rule in manifest:
        out.write(f'{tga} {w} {h} {rule}\n')
