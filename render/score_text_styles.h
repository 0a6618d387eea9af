// The text styles the score page drawing uses, by purpose. Each holds a style
// number of the text-style table; start-up may renumber them as it numbers
// the program's text styles.
#pragma once

namespace cx {

struct ScoreTextStyles {
    // Messages drawn over the page ("Click on page to edit" and the display
    // problems): Arial 10 bold.
    int message = 0;
    // Bar numbers at the start of a system and bar-number texts: Times New Roman 8.
    int barNumber = 31;
    // Fret numbers on tablature staves: Arial 8.
    int tablature = 28;
    // Composer, lyricist and technique texts; also the first style handed to
    // the joined staff rows for their labels: Times New Roman 12.
    int composer = 14;
    // Chord names and staff labels: Arial 14.
    int chord = 2;
    // Page title: Times New Roman 20 bold; subtitle: Times New Roman 16.
    int title = 19;
    int subtitle = 15;
    // Copyright and the other small page texts, lyrics and repeat
    // instructions: Times New Roman 9.
    int copyright = 32;
    // Miscellaneous staff texts: Arial 10.
    int miscellaneous = 29;
    // Rehearsal marks: Arial 14 bold.
    int rehearsal = 5;
    // Expression marks: Times New Roman 14 italic.
    int expression = 20;
    // Tempo marks and the counts of multi-bar rests: Times New Roman 12 bold.
    int tempo = 17;
    // The text of repeat endings: Arial 10.
    int repeatEnding = 29;
    // The "%dfr" label of fret diagrams and fingering digits: Arial 8.
    int fret = 28;
    int fingering = 28;
    // Tuplet numbers and ratios: Times New Roman 12 bold italic.
    int tuplet = 23;
    // The "+" and "-" of bar timing marks: Arial 10.
    int timingMarks = 29;
};

}  // namespace cx
