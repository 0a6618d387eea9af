// The settings that steer the frequency-table analysis. Only the
// "Recognition options" dialog changes them; nothing stores them, so every
// program run starts with the defaults below. The engine choice itself
// (monophonic recognition) lives with the audio input options
// (trackdoc/input_feed_state.h).
#pragma once

#include <cstdint>

namespace cx {

struct RecognitionSettings {
    // Frequency-table creation.
    float blockDurationSetting = 0.03125f;  // seconds; "Block duration" 1/n
    float semitoneDivisions = 2.0f;         // logarithmic bins per semitone
    float lowFrequencyLimit = 0.0f;         // Hz; 0 until set
    float highFrequencyLimit = 0.0f;        // Hz; 0 until set
    std::uint32_t windowOverlap = 2;        // block windows per centred frame
    double silenceAmplitude = 0.015;        // fraction of full scale
    float ftMemorySeconds = 30.0f;          // seconds of blocks kept in memory
    float spikeThreshold = 0.6667f;         // "Ignore amplitude spike threshold (1 = none ignored)"
    float amplitudeBoost = 1.0f;
    std::uint32_t amplitudeChangeLimit = 25;  // "Horz. amplitude change limiter" %

    // Pre-processing of the frequency table.
    bool removeLowAmplitudes = true;
    bool removeBassNoise = true;
    bool removeBassHum = false;
    bool removeExcessiveAttackNoise = true;
    bool removeAttackInterference = false;
    bool stripSurroundingAmplitudes = true;
    bool removeAmplitudeBlips = true;
    bool removeWeakNoteTrails = true;
    bool removeNoteJoins = true;
    // "Secondary auto cut off level" %: the copy used while instruments are
    // learned and the ordinary one.
    std::uint8_t learningSecondaryCutOffLevel = 45;
    std::uint8_t secondaryCutOffLevel = 45;

    // Note recognition.
    float lateHarmonicsPeriod = 0.075f;          // "Maximum period for late harmonics to begin", seconds
    bool checkPitchDrop = true;                  // "Check pitch drop and intial noise"
    bool allowOverlappingHarmonics = true;       // "Allow overlapping harmonics (repeated notes)"
    bool allowHarmonicGaps = false;              // "Allow harmonics containing gaps"
    bool useLongestHarmonicDuration = true;      // "Use longest harmonic duration to calculate note length"
    bool adjustHarmonicFitDuration = true;       // "Adjust Harmonic Fit Duration"
    bool searchAhead = false;                    // "Search ahead for better matches before coming to a decision"
    bool findSyllablesOption = true;             // "Find Syllables"

    // Onset segmentation of the monophonic pitch track.
    bool flattenVibrato = true;           // "Flatten Vibrato (Alg 2+3)"
    bool flattenGlissando = true;         // "Flatten Glissando"
    bool appendSssSounds = true;          // "Append 'SSS' Sounds to Notes"
    bool removeLowAmplitudeNotes = true;  // "Remove Low Amplitude Notes"

    // Set while instruments are learned from files.
    bool instrumentLearning = false;

    // Further values of the "Recognition options" dialog. They are shown,
    // edited and kept like the others; the analysis reads none of them
    // except where noted.
    bool powerSpectrumAnalysis = false;          // "Power Spectrum Analysis" (shown disabled)
    double magnitudeFadingRoot = 0.0;            // "Root for magnitude fading over higher frequencies (0 = none)"
    std::uint8_t initialCutOffLevel = 100;       // "Initial auto cut off level" % (hidden)
    std::int32_t optionsBeatsPerMinute = 100;    // "Beats Per Minute"
    float weakHarmonicsBelowFrequency = 22000.0f;  // Hz: weak harmonics may come first in notes below it
    bool readChords = true;                      // "Read chords"
    bool checkRelativeHarmonicAmplitudes = false;  // "Check relative harmonic amplitudes"
    // "Compand" (hidden): cleared before the dialog is shown by re-running
    // recognition and by instrument learning.
    bool compandInput = true;
    bool fadeHigherHarmonics = true;             // "Fade out higher harmonics" (hidden)

    // The cut-off level in use: the learning copy while instruments are learned.
    std::uint8_t activeSecondaryCutOffLevel() const {
        return instrumentLearning ? learningSecondaryCutOffLevel : secondaryCutOffLevel;
    }
};

RecognitionSettings& recognitionSettings();
// Back to the defaults (tests).
void resetRecognitionSettings();

}  // namespace cx
