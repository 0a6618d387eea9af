// Note events: the start and the end of a note as the rhythm solver places
// them on the metric grid. Event lists, hypotheses and solutions refer to the
// events of the pairs that the per-bar fit keeps for the length of a bar.
#pragma once

#include <cstdint>

namespace cx {

class CEvent {
public:
    CEvent() = default;
    CEvent(double t, std::uint32_t note) : time(t), noteIndex(note) {}
    virtual ~CEvent() = default;

    virtual int isNote() const { return 0; }
    virtual int isNoteStart() const { return 0; }

    double time = 0.0;  // seconds
    std::uint32_t noteIndex = 0;
};

class CEventNote : public CEvent {
public:
    CEventNote() = default;
    CEventNote(double t, std::uint32_t note, double d) : CEvent(t, note), duration(d) {}
    int isNote() const override { return 1; }

    double duration = 0.0;  // seconds
};

class CEventNoteStart : public CEventNote {
public:
    using CEventNote::CEventNote;
    int isNoteStart() const override { return 1; }
};

class CEventNoteEnd : public CEventNote {
public:
    using CEventNote::CEventNote;
    int isNoteStart() const override { return 0; }
};

// The two events of one note.
struct CNoteEventPair {
    CNoteEventPair(double startTime, double endTime, std::uint32_t note)
        : duration(endTime - startTime),
          start(startTime, note, endTime - startTime),
          end(endTime, note, endTime - startTime) {}

    double duration;
    CEventNoteStart start;
    CEventNoteEnd end;
};

int isNoteEndEvent(const CEvent& event);

}  // namespace cx
