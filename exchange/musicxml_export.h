// MusicXML export of the score document: one MusicXML 1.0 "score-partwise"
// file with the work and identification texts of staff 0, a part list with
// the MIDI instruments, and one part per music staff ("P1", "P2", ...).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace cx {

class MusicXmlWriter;
class CNVReaderIndexer;
struct ScoreModel;

// Writes the score to path; true when the whole file was written and put in
// place. On failure the user has seen a message and an earlier file at path
// is untouched. The score's saved state is left alone.
bool exportMusicXml(const ScoreModel& model, const std::filesystem::path& path);

// The General MIDI percussion names of keys 35..81, in key order.
extern const std::array<std::u16string_view, 47> percussionKeyNames;

// Fills the outputs that are given for a staff of the score: its name and abbreviation,
// its General MIDI program and channel, the instrument's transposition, the
// drum flag and the MIDI key of each staff position of a drum part. The
// channel and the channel counter go together (an error otherwise): a
// pitched part takes the counter's value and advances it (10 is left to
// drum parts; after 16 it starts again at 1), a drum part takes channel 10.
void lookUpPartInstrument(const ScoreModel& model, std::u16string* partName, std::u16string* abbreviation, int* program, int* channel,
                          int* transposition, std::uint8_t* drum, std::array<std::uint8_t, 32>* drumKeyMap,
                          int* channelCounter, int staff);

// The part list of the score (between the work texts and the parts); the
// lower staves of grand staves have no part of their own.
void writePartList(MusicXmlWriter& writer, const CNVReaderIndexer& index, const std::set<int>& lowerStaves = {});

}  // namespace cx
