#!/usr/bin/env bash
# Makes the photos bench/join_measure measures the seam test on, into DIR:
# drawn pictures (flat white, near white, flat colours, white with pink
# patches, gradients, noise, a landscape, a printed page) and Debian's
# sample photos (forensics-samples) at a quarter of their size, each coded
# by cjpeg with 4:2:0, 4:2:2, 4:4:4 and greyscale, qualities 75 to 95, with
# and without -optimize and -restart.
#   bench/make_join_photos.sh DIR
set -euo pipefail
out=${1:?usage: make_join_photos.sh DIR}
command -v cjpeg >/dev/null || { echo "cjpeg not found (libjpeg-turbo-progs)" >&2; exit 1; }
mkdir -p "$out/pictures"
python3 - "$out/pictures" <<'PY'
import math, random, sys
folder = sys.argv[1]
random.seed(7)
W, H = 320, 240

def write(name, pixel):
    rows = bytearray()
    for y in range(H):
        for x in range(W):
            rows.extend(max(0, min(255, int(v))) for v in pixel(x, y))
    with open(f"{folder}/{name}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + bytes(rows))

def noise(amount):
    return random.uniform(-amount, amount)

write("white", lambda x, y: (255, 255, 255))
write("near_white", lambda x, y: [250 + noise(3)] * 3)
write("flat_blue", lambda x, y: (90, 150, 220))
write("flat_pink", lambda x, y: (250, 205, 215))
write("white_pink_patches",
      lambda x, y: (250, 200, 215) if (x // 40 + y // 30) % 3 == 0 else (252, 252, 252))
write("gradient", lambda x, y: (x * 255 / W, y * 255 / H, 128 + 100 * math.sin(x / 50)))
write("noise", lambda x, y: (random.randrange(256), random.randrange(256), random.randrange(256)))
write("grain", lambda x, y: [128 + 60 * math.sin(x / 30 + y / 45) + noise(20)] * 3)

def landscape(x, y):
    horizon = 120 + 15 * math.sin(x / 40)
    if y < horizon:
        return (120 + y / 3, 170 + y / 4, 235)
    g = 90 + 30 * math.sin(x / 7) * math.cos(y / 5) + noise(12)
    if (x - 240) ** 2 + (y - 180) ** 2 < 900:
        return (200 + noise(5), 40 + noise(5), 40)
    return (g * 0.6, g, g * 0.4)
write("landscape", landscape)

def page(x, y):
    line = (y % 18) < 9 and 20 < x < 300 and ((x // 6) * 7 + y // 18) % 5 != 0
    return (30, 30, 40) if line and (x % 6) < 4 else (245 + noise(2), 243 + noise(2), 238)
write("page", page)
PY
for photo in /usr/share/forensics-samples/original-files/pic*/*.[jJ][pP]*[gG]; do
  [ -f "$photo" ] || continue
  name=$(basename "${photo%.*}")
  djpeg -scale 1/4 -outfile "$out/pictures/$name.ppm" "$photo" 2>/dev/null || true
done
for picture in "$out"/pictures/*.ppm; do
  name=$(basename "${picture%.ppm}")
  cjpeg -quality 75 -sample 2x2 -outfile "$out/${name}_420_q75.jpg" "$picture"
  cjpeg -quality 90 -sample 2x2 -optimize -outfile "$out/${name}_420_q90_opt.jpg" "$picture"
  cjpeg -quality 85 -sample 2x1 -restart 1 -outfile "$out/${name}_422_q85_rst.jpg" "$picture"
  cjpeg -quality 95 -sample 1x1 -outfile "$out/${name}_444_q95.jpg" "$picture"
  cjpeg -quality 80 -grayscale -optimize -outfile "$out/${name}_grey_q80_opt.jpg" "$picture"
done
ls "$out"/*.jpg | wc -l
