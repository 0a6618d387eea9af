#!/usr/bin/env bash
# Scores generated from the transcription corpus, drawn and exported:
# every item of bench/corpus (made by make_corpus.py) is transcribed, its
# score created and saved (.opt), exported as MusicXML and NIFF, and each
# page drawn to a PNG by bench_render. The MusicXML files are validated
# against the MusicXML DTD with xmllint; when mscore3 is installed each is
# played by MuseScore 3 and its notes compared (pitch, onset) with the
# score's own MIDI file and, for one-voice items, with the written values of
# the transcription (render_corpus_notes.py).
#
#   bench/render_corpus.sh BUILD_DIR CORPUS_DIR OUT_DIR [ZOOM]
set -uo pipefail

BUILD="${1:?usage: render_corpus.sh BUILD_DIR CORPUS_DIR OUT_DIR [ZOOM]}"
CORPUS="${2:?usage: render_corpus.sh BUILD_DIR CORPUS_DIR OUT_DIR [ZOOM]}"
OUT="${3:?usage: render_corpus.sh BUILD_DIR CORPUS_DIR OUT_DIR [ZOOM]}"
ZOOM="${4:-1}"
HERE="$(cd "$(dirname "$0")" && pwd)"
DTD="$BUILD/third_party/musicxml-dtd/partwise.dtd"
mkdir -p "$OUT"
export QT_QPA_PLATFORM=offscreen

failures=0
for wave in "$CORPUS"/*.wav; do
  name="$(basename "$wave" .wav)"
  # Several voices at once need the polyphonic engine.
  engine=frequency-table
  case "$name" in *chords*|*quartet*|*bass*|organ*) engine=harmonic-groups ;; esac
  base="$OUT/$name"
  if ! "$BUILD/bin/transcribe" --engine "$engine" --score "$base.opt" --musicxml "$base.xml" --niff "$base.nif" \
       --values "$base.values.csv" "$wave" >/dev/null 2>"$base.log"; then
    echo "$name: transcription or export failed (see $base.log)"; failures=$((failures + 1)); continue
  fi
  pages="$(sed -n 's/^score: \([0-9]*\) page.*/\1/p' "$base.log")"
  for ((p = 1; p <= ${pages:-1}; p++)); do
    "$BUILD/bin/bench_render" "$base.opt" --page "$p" --zoom "$ZOOM" --png "$base.page$p.png" --repeat 1 >/dev/null 2>&1 ||
      { echo "$name: page $p was not drawn"; failures=$((failures + 1)); }
  done
  line="$name ($engine, ${pages:-?} page(s)):"
  if [ -f "$DTD" ]; then
    if xmllint --noout --nonet --dtdvalid "$DTD" "$base.xml" >/dev/null 2>"$base.xmllint.log"; then
      line="$line MusicXML valid;"
    else
      line="$line MusicXML INVALID (see $base.xmllint.log);"; failures=$((failures + 1))
    fi
  fi
  if command -v mscore3 >/dev/null 2>&1; then
    rm -f "$base.played.mid"
    HOME="$OUT" mscore3 -o "$base.played.mid" "$base.xml" >/dev/null 2>&1
    "$BUILD/bin/export_score" "$base.opt" --midi "$base.score.mid" >/dev/null 2>&1
    if [ ! -s "$base.played.mid" ]; then
      line="$line MuseScore read nothing"; failures=$((failures + 1))
    else
      if /usr/bin/python3 "$HERE/render_corpus_notes.py" midi "$base.played.mid" "$base.score.mid" >"$base.compare.txt"; then
        line="$line notes as the score's MIDI file"
      else
        line="$line notes DIFFER from the score's MIDI file (see $base.compare.txt)"; failures=$((failures + 1))
      fi
      if [ "$engine" = frequency-table ]; then
        if /usr/bin/python3 "$HERE/render_corpus_notes.py" values "$base.values.csv" "$base.played.mid" >>"$base.compare.txt"; then
          line="$line and as the written values"
        else
          line="$line, DIFFER from the written values (see $base.compare.txt)"; failures=$((failures + 1))
        fi
      fi
    fi
  fi
  echo "$line"
done
echo "render_corpus: $failures problem(s)"
[ "$failures" -eq 0 ]
