#!/usr/bin/env bash
# Makes the inputs of zelhost's hostile-input tests with the ffmpeg program,
# as a user (or someone else) would: phone-like clips, a clip of AAC audio in
# MP4 with ffmpeg's defaults, a variable frame rate, damaged files, text
# playlists named .mp4 and a clip too small to have fields.
#
#   make_inputs.sh OUTDIR
set -euo pipefail
out=${1:?usage: make_inputs.sh OUTDIR}
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# AAC in MP4 with ffmpeg's defaults (H.264, AAC with its encoder delay).
ff -f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i sine=frequency=1000:duration=1 aac.mp4

# Phone clips: tagged to be shown turned (the display matrix of the MP4
# track), and the pictures ffmpeg itself shows for them (turned by its
# player logic) as raw 8-bit 4:2:0 frames.
ff -f lavfi -i testsrc=size=320x240:rate=25:duration=0.2 -c:v libx264 -pix_fmt yuv420p upright.mp4
for r in 90 180 270; do
  ff -i upright.mp4 -c copy -metadata:s:v:0 rotate=$r rot$r.mp4
  ff -i rot$r.mp4 -f rawvideo -pix_fmt yuv420p rot$r.shown.yuv
done
rm upright.mp4

# A stream that changes its size on the way: a second of 320x240, then a
# second of 480x270, both flat grey, as two MPEG-TS segments one after the
# other.
ff -f lavfi -i color=c=0xb0b0b0:s=320x240:r=25:d=1 -c:v libx264 -pix_fmt yuv420p -f mpegts sizes_a.ts
ff -f lavfi -i color=c=0xb0b0b0:s=480x270:r=25:d=1 -c:v libx264 -pix_fmt yuv420p -output_ts_offset 1 \
   -f mpegts sizes_b.ts
cat sizes_a.ts sizes_b.ts > sizes.ts
rm sizes_a.ts sizes_b.ts

# A variable frame rate: 10 frames/s for a second, then 30 frames/s, over two
# seconds of sound. Each picture shows an edge at x = 8 + 5 n, n the frame of
# the 30 frames/s source it was taken from.
ff -f lavfi -i "nullsrc=s=320x240:r=30:d=2,format=gray,geq=lum='if(lt(X\,N*5+8)\,200\,30)',format=yuv420p" \
   -f lavfi -i sine=frequency=500:duration=2 -vf "select='if(lt(t\,1)\,not(mod(n\,3))\,1)'" -fps_mode vfr vfr.mp4

# A damaged MP4: its index (at the end) is cut off.
head -c 3000 aac.mp4 > truncated.mp4

# Text files named .mp4 that FFmpeg would read as a playlist and as a list of
# files, both showing another video.
ff -f lavfi -i color=red:s=320x240:r=25:d=0.4 -c:v ffv1 secret.mkv
printf '#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile://%s/secret.mkv\n#EXT-X-ENDLIST\n' "$PWD" > playlist.mp4
printf 'ffconcat version 1.0\nfile secret.mkv\n' > concat.mp4

# 2x1 pixels, flagged interlaced: fields of no rows.
ff -f lavfi -i color=blue:s=2x2:r=25:d=0.2 -vf scale=2:1 -pix_fmt yuv420p -c:v rawvideo -field_order tt tiny.mkv

# Matroska written into a pipe: no stated length.
ff -f lavfi -i testsrc=size=352x288:rate=25:duration=1 -c:v ffv1 -f matroska - | cat > unsized.mkv
