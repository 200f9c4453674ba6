#!/usr/bin/env bash
# Makes the background music: a calm pad of four slow chords with a few soft bell notes, 40 s,
# folded so that its reverb tail runs into its own start (a seamless loop), Vorbis.
# usage: music.sh <output.ogg>
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=44100
loop=40      # seconds
slot=10      # seconds per chord
tail=10      # seconds rendered past the loop and folded back onto its start

chords=(
  "D2 A2 F3 C4 E4"
  "A#1 F2 D3 A3 C4"
  "F2 C3 A3 E4 G4"
  "C2 G2 E3 D4 G4"
)
bells=("A4:1.5" "D5:4.0" "F5:8.0" "E5:12.5" "C5:16.0" "A4:21.0" "G5:24.5" "F5:28.5" "D5:32.0" "E5:36.0")

parts=()
i=0
for chord in "${chords[@]}"; do
  start=$((i * slot))
  notes=()
  n=0
  for note in $chord; do
    # a soft sine per note, each with its own slow tremolo
    f="$work/c$i-$n.wav"
    sox -n -r $rate -c 1 "$f" synth 14 sine "$note" \
      tremolo 0.$((n + 2)) 12 vol 0.12
    notes+=("$f")
    n=$((n + 1))
  done
  sox -m "${notes[@]}" "$work/chord$i.wav" fade q 4 14 6 pad "$start"
  parts+=("$work/chord$i.wav")
  i=$((i + 1))
done

j=0
for bell in "${bells[@]}"; do
  note=${bell%%:*}
  at=${bell##*:}
  sox -n -r $rate -c 1 "$work/b$j.wav" synth 3.5 sine "$note" fade p 0.03 3.5 3.4 vol 0.1 pad "$at"
  parts+=("$work/b$j.wav")
  j=$((j + 1))
done

# silence as long as loop and tail together, so the mix has room for the reverb tail
sox -n -r $rate -c 1 "$work/silence.wav" trim 0 $((loop + tail))
parts+=("$work/silence.wav")

# mix, widen to stereo, soften and add a large hall
sox -m "${parts[@]}" -c 2 "$work/dry.wav" remix 1 1 lowpass 3200 trim 0 $((loop + tail))
sox "$work/dry.wav" "$work/wet.wav" reverb 85 50 100 100 20 0 chorus 0.6 0.8 55 0.3 0.25 2 -s \
  gain -n -3 trim 0 $((loop + tail))

# fold the part past the loop onto the start, then cut to the loop length
sox "$work/wet.wav" "$work/head.wav" trim 0 "$loop"
sox "$work/wet.wav" "$work/over.wav" trim "$loop" "$tail"
sox -m -v 1 "$work/head.wav" -v 1 "$work/over.wav" "$work/loop.wav"
sox "$work/loop.wav" "$work/final.wav" trim 0 "$loop" gain -n -4
sox "$work/final.wav" -C 2 "$out"
