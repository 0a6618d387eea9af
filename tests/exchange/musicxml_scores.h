// Hand-built scores that the MusicXML export tests write, each loaded into
// the document by its function.
#pragma once

#include <string>
#include <vector>

namespace cx::test::mxl {

// Work texts (two titles, a later page's lyricist), and five parts: a flute,
// a one-line snare drum staff with a key of seven sharps, a guitar
// tablature, a piano of whole-bar rests and a five-line drum kit.
void loadSeveralPartsScore(int staffHeight = 30);
// One violin staff over two systems: key signature, accidentals, a tie over
// a barline, the first system ending without a barline, C7 and G2.
void loadAccidentalsScore();
// One piano staff: a chord, an eighth-note triplet, beams, a slur, two
// voices, ties over a barline, a grace note (unless left out), cue notes
// with a tie and a cross notehead.
void loadVoicesAndGroupsScore(bool withGraceNote = true);
// One flute staff in 4/4 whose two voices alternate: a quarter rest, a
// quarter G4 and a half B4 over four beamed eighths C4 D4 E4 F4 and a half
// rest.
void loadVoiceUnderRestScore();
// One voice staff: a pedal mark, tempo, dynamic, rehearsal and chord-symbol
// texts and two lyric lines on the first note, a crescendo, a coda sign.
void loadTextsScore(int staffHeight = 30);
// Oboe and bassoon over two systems: repeat barlines, a bar the bar padder
// completes, a staff with fewer bars in a system, a time signature change
// in a last system of one bar and a bar rest.
void loadMeasuresAndSystemsScore();

struct NamedScore {
    std::string name;
    void (*load)();
};
// Every score above.
std::vector<NamedScore> allExportScores();

// Scores whose measures the export has to make add up, one flute staff each
// unless named: a quarter-note pick-up as score generation writes it (the
// 4/4, the pick-up's own 1/4 hidden, the 4/4 hidden again after the first
// barline), the same with an eighth rest before an eighth, a piano whose
// lower staff is silent in the pick-up, an eighth-note triplet group of two
// notes before a quarter, one cut by the barline, a quarter-note triplet
// group of two notes at the bar's end, quarter-note triplets followed by
// eighths, a triplet group begun so late that it would reach past the
// barline, a second voice that stops after a half note, an eighth triplet
// ending in a chord, and trumpet staves
// of two voices as the page lays them out: the second voice's notes after
// the first voice's later run, a rest moved aside into the column of an
// earlier head, the last rest of a triplet group moved aside into the column
// of a later head, and a second voice left empty without rests (for beats,
// and for a triplet's share of a beat).
std::vector<NamedScore> measureFillingScores();

}  // namespace cx::test::mxl
