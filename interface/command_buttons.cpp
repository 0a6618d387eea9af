#include "interface/command_buttons.h"

#include <array>

namespace cx {

namespace {

// key, icon, label, command, tooltip
constexpr std::array<CommandButtonInfo, kCommandButtonCount> kTable{{
    {0, 463, 236, 40017, 50212},  // Open music
    {36, 225, 225, 42271, 50220},  // Open PDFs
    {1, 173, 173, 40014, 50200},  // Scan pages
    {2, 248, 0, 0, 50201},  // More scanning options
    {3, 174, 174, 40013, 50202},  // View pages
    {5, 549, 0, 42088, 50206},  // Change program preferences
    {6, 468, 0, 42005, 50213},  // Cantorixon help
    {7, 469, 0, 42045, 50208},  // Quillmark web page
    {8, 168, 1, 42003, 50300},  // Read this page
    {9, 248, 0, 0, 50301},  // Read page and place...
    {10, 199, 0, 0, 50303},  // Previous scanned page
    {11, 198, 0, 0, 50304},  // Next scanned page
    {12, 167, 2, 0, 50306},  // Zoom
    {13, 167, 0, 42082, 50307},  // Zoom page to fit
    {14, 170, 0, 42083, 50308},  // Zoom page to 50%
    {15, 171, 0, 42084, 50309},  // Zoom page to 100%
    {16, 10, 0, 42009, 50311},  // Turn upside down
    {17, 8, 0, 42026, 50312},  // Turn on side (anti-clockwise)
    {37, 10418, 0, 42275, 50313},  // Turn on side (clockwise)
    {38, 11, 11, 42276, 50315},  // Locate staves
    {18, 173, 4, 42007, 50314},  // Re-scan
    {34, 173, 10452, 42007, 10453},  // Scan selected region
    {4103, 463, 234, 42291, 50223},  // Transcribe
    {4104, 463, 235, 42292, 50224},  // Vivisonic™
    {4096, 194, 194, 42120, 50210},  // Record new track
    {4102, 194, 194, 42234, 50217},  // Record new track
    {4097, 248, 0, 0, 50209},  // More recording options
    {4098, 224, 224, 42246, 50219},  // Create track
    {4099, 248, 0, 0, 50218},  // More track creation options
    {4100, 184, 184, 0, 50204},  // DEBUG VERSION: Instrument Maintenance
    {4101, 184, 219, 0, 50215},  // Internal engine settings
    {4112, 471, 191, 42118, 50418},  // Create score
    {4113, 180, 180, 42028, 50419},  // Play
    {4134, 180, 180, 42231, 50439},  // Play
    {4123, 180, 180, 42233, 50428},  // Play
    {4114, 181, 181, 42244, 50429},  // Stop
    {4135, 181, 181, 42244, 50440},  // Stop
    {4124, 181, 181, 42244, 50430},  // Stop
    {4118, 167, 0, 42082, 50420},  // Zoom to fit
    {4119, 170, 0, 42083, 50426},  // Zoom wave to 50%
    {4120, 171, 0, 42084, 50421},  // Zoom to 100%
    {4121, 466, 0, 42085, 50422},  // Zoom to 200%
    {4117, 5, 197, 0, 50425},  // Diatonic
    {4132, 10419, 0, 0, 50433},  // Diatonic display mode for viewing notes on a staff
    {4133, 10420, 0, 0, 50436},  // Chromatic display mode for viewing notes against a keyboard
    {4116, 479, 195, 0, 50424},  // Transcription
    {4130, 10423, 195, 0, 50432},  // Transcription
    {4131, 10424, 196, 0, 50435},  // Vivisonic™
    {4115, 480, 193, 0, 50423},  // MIDI
    {4128, 10422, 0, 0, 50431},  // Wave audio playback mode
    {4129, 10421, 0, 0, 50434},  // MIDI instrument playback mode
    {4122, 165, 0, 42002, 50408},  // Save to disc
    {4125, 493, 230, 42068, 50406},  // Send to Engravia
    {4127, 462, 231, 42069, 50407},  // Send to Fretlab
    {19, 199, 0, 0, 50402},  // Previous page
    {20, 198, 0, 0, 50403},  // Next page
    {21, 165, 0, 42002, 50405},  // Save score
    {22, 493, 230, 42068, 50406},  // Send to Engravia
    {23, 462, 231, 42069, 50407},  // Send to Fretlab
    {24, 464, 0, 57607, 50410},  // Print score
    {25, 167, 2, 0, 50417},  // Zoom
    {26, 167, 0, 42082, 50414},  // Zoom page to fit
    {27, 171, 0, 42084, 50415},  // Zoom page to 100%
    {28, 466, 0, 42085, 50416},  // Zoom page to 200%
    {29, 465, 465, 42072, 50413},  // Transpose
    {39, 467, 467, 42293, 50437},  // Rescore
    {30, 180, 180, 42028, 50409},  // Play
    {40, 181, 181, 42244, 50438},  // Stop
    {31, 177, 166, 40034, 50411},  // Delete page
    {32, 178, 167, 40035, 50412},  // Delete score
    {35, 502, 0, 42230, 50427},  // Switch to performance mode
}};

}  // namespace

std::span<const CommandButtonInfo> commandButtonTable() { return kTable; }

const CommandButtonInfo* findCommandButton(int key) {
    for (const CommandButtonInfo& row : kTable) {
        if (row.key == key) return &row;
    }
    return nullptr;
}

}  // namespace cx
