// The text styles the score page drawing uses, by purpose. Each holds a style
// number of the text-style table; start-up may renumber them as it numbers
// the program's text styles.
#pragma once

namespace cx {

struct ScoreTextStyles {
    // Messages drawn over the page ("Click on page to edit" and the display
    // problems): Arial 10 bold.
    int message = 0;
    // Bar numbers at the start of a system: Times New Roman 8.
    int barNumber = 31;
    // Fret numbers on tablature staves: Arial 8.
    int tablature = 28;
    // The two styles handed to the joined staff rows for their labels.
    int composer = 14;
    int chord = 2;
};

ScoreTextStyles& scoreTextStyles();

}  // namespace cx
