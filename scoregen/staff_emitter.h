// The writer behind the stream emission and the chord path: it walks one
// staff of one system at a time, appends records to the staff's work stream,
// records each record's box and keeps the slur slots and beam groups of the
// staff. Internal to score generation.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "scoregen/placement.h"

namespace cx {

struct ScoreModel;

// Page dots to stream units (0.2 mm) and to millimetres, truncated.
int dotsToStreamUnits(int dots);
int dotsToMillimetres(int dots);
// A 16-bit sign-and-magnitude value (bit 15 the sign), magnitude clamped.
std::uint16_t toSignMagnitude16(int value);

class StaffEmitter {
public:
    StaffEmitter(PlacementContext& context, const ScoreModel& model, int systemNumber);

    // Writes the records of one staff's objects (stream = score staff + 1);
    // false when the stream could not grow.
    bool walkStaff(int stream, int systemLeftEdge);

    // ---- shared by the symbol records and the chord path ----
    PlacementContext& ctx;
    const int systemNumber;
    const int version;

    bool failed() const { return failed_; }
    int length() const;
    std::uint8_t* streamData();
    void write(std::initializer_list<std::uint8_t> bytes);
    void write(std::span<const std::uint8_t> bytes);
    void addBox(int left, int right, int top, int bottom, float weight = 0.0f);

    // The system staff of a score staff in this system (index into
    // ctx.systemStaves), -1 when there is none.
    int systemStaffIndex(int scoreStaff) const;
    // Sets the staff unit and half line spacing for an object of the staff.
    void setStaffUnit(int scoreStaff);
    int unit = 1;
    double halfSpacing = 0.0;
    int staffIndex = -1;  // system staff of the object being written
    const StaffGeometry& objectStaff() const;
    int staffCentre() const;
    int positionY(int x, int position) const;
    // y of the top line at x.
    int topLineY(int x) const;

    // Record writers.
    void writeTextRecord(std::uint8_t b0, std::int32_t textRef, int ownerLeft);
    void writeStyledTextRecord(std::int32_t textRef, int ownerLeft);
    void writeChordSymbolFromText(std::int32_t textRef, int ownerLeft);
    void writeChordSymbolFromDiagram(std::int32_t diagram, int ownerLeft);
    void writeLineRecord(const Attachment& a);
    void writeRatioRecord(const Attachment& a, int voice, const SymbolBox& box);

    // Texts referenced by attachments (kTextBlockFlag selects a block).
    bool textExists(std::int32_t ref) const;
    std::u16string_view textOf(std::int32_t ref) const;
    std::int16_t& textKind(std::int32_t ref);
    SymbolBox textBox(std::int32_t ref) const;
    int textReferenceY(std::int32_t ref) const;
    std::uint8_t textStyle(std::int32_t ref) const;
    // Not written yet and not starting with 0xFFFF or 0xFFFE.
    bool textWritable(std::int32_t ref) const;

    // ---- the chord path (chord_assembly.cpp) ----
    void writeChord(int lead);
    void closeBeamGroupTuplet(int voice);

private:
    struct SlurSlot {
        bool open = false;
        int counter = 0;
        int slurIndex = -1;
        int bytePosition = 0;
    };
    struct BeamGroup {
        int start = -1;
        int boxIndex = 0;
        int count = 0;
        int sum = 0;
        std::int32_t text = -1;
    };
    struct OpenedGroup {
        int bytePosition = 0;
        int rightX = 0;
    };
    // The chord being assembled.
    struct ChordRecord {
        std::array<std::uint8_t, 5 + 31> bytes{};
        int heads = 0;
        int articulation = 0;
        int marks = 0;
        int down = 0;
        int up = 0;
        SymbolBox box;
        float weight = 0.0f;
        std::vector<int> members;
        std::vector<OpenedGroup> openedGroups;
    };

    void resetStaffState();
    int nextHead(int scoreStaff) const;
    int nextSymbol(int scoreStaff, int head) const;
    void writeSystemStart(int systemLeftEdge, int stream);
    void writeSymbol(int index);
    void writeTimeSignature(int index);
    void writeRest(int index);

    // Chord path steps.
    void startChord(int lead);
    void joinHead(int head);
    void handleAttachments(int head, bool firstPass, bool secondPass);
    void handleSlurStart(int head, const Attachment& a);
    void handleSlurEnd(const Attachment& a);
    void writeWedge(int head, const Attachment& a);
    void writeFingering();
    void writeMemberTexts(int head);
    void finishChord();
    int leadForStackedChord() const;
    // Whether the events of heads a and b start at the same time (true when
    // either start is not known).
    bool startTogether(int a, int b) const;
    void closeSlot(SlurSlot& slot);

    int stream_ = 0;
    bool failed_ = false;
    std::array<SlurSlot, 4> slots_{};
    std::array<BeamGroup, 4> groups_{};
    int stackedRelation_ = 0;
    ChordRecord chord_;
    int lead_ = -1;
};

}  // namespace cx
