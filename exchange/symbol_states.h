// Beams, ties, slurs, tuplets and hairpins in progress. In NIFF each of these
// is written as a node chunk after every note, stem or rest it touches; a
// symbol state follows one symbol from the record that starts it across the
// following events until its last node has passed. The staff reader owns a
// SymbolStateList, queues its read events to it and scales durations inside
// tuplets by it; the NIFF writer queues output events that make the states
// write their nodes; the look-ahead readers give a state a handler that
// counts its nodes or measures its span.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "exchange/beat_counter.h"
#include "exchange/staff_record_values.h"
#include "exchange/text_descriptions.h"

namespace cx {

class NiffOutput;
class CNiffEventPreReadNewBlock;
class CNiffEventOnEndOfBar;
class CNiffEventOnReadStem;
class CNiffEventOnReadNotehead;
class CNiffEventOnReadRest;
class CNiffEventOnOutputStem;
class CNiffEventOnOutputNotehead;
class CNiffEventOnOutputRest;

// ---------------------------------------------------------------------------
// Event handlers: told about a state's nodes, its span and its end.

class CNiffSymbolEventHandler {
public:
    bool done = false;

    virtual ~CNiffSymbolEventHandler() = default;
    virtual void SetDone() { done = true; }
    virtual void Unexpected();
    virtual void OnNode() {}
    virtual void OnSpan(const CBeatCounter&) {}
};

// Counts the nodes passed until it is done (8 bits, wrapping).
class CNiffNodeCounter : public CNiffSymbolEventHandler {
public:
    std::uint8_t count = 0;

    void OnNode() override {
        if (!done) ++count;
    }
};

// Keeps the latest span reported.
class CNiffSymbolMeasure : public CNiffSymbolEventHandler {
public:
    CBeatCounter span;

    void Unexpected() override { done = true; }
    void OnSpan(const CBeatCounter& value) override { span = value; }
};

// ---------------------------------------------------------------------------
// Symbol states.

enum SymbolKindCode : int { kSymbolBeam = 0, kSymbolTuplet = 1, kSymbolSlur = 2, kSymbolTie = 3, kSymbolHairpin = 4 };

class CNiffSymbolState {
public:
    std::int32_t id = 0;
    std::uint8_t nodeCount = 0;
    std::uint8_t nodesDone = 0;

    // A node count of 0 raises the error.
    CNiffSymbolState(std::int32_t id, int nodeCount);
    CNiffSymbolState& operator=(const CNiffSymbolState&) = delete;
    // Tells the handler that the state is done.
    virtual ~CNiffSymbolState();

    virtual std::unique_ptr<CNiffSymbolState> Clone() const = 0;
    virtual int Key() const { return -1; }
    virtual bool IsKey(int value) const { return Key() == value; }
    virtual int Kind() const = 0;
    // Read events: whether the state stays in its list.
    virtual bool OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) { return true; }
    virtual bool OnEndOfBar(const CNiffEventOnEndOfBar&) { return true; }
    virtual bool OnReadStem(const CNiffEventOnReadStem&) { return true; }
    virtual bool OnReadNotehead(const CNiffEventOnReadNotehead&) { return true; }
    virtual bool OnReadRest(const CNiffEventOnReadRest&) { return true; }
    // Output events: the state writes its node when one is due.
    virtual void OnOutputStem(const CNiffEventOnOutputStem&) {}
    virtual void OnOutputNotehead(const CNiffEventOnOutputNotehead&) {}
    virtual void OnOutputRest(const CNiffEventOnOutputRest&) {}
    // Tag 18 with the id and, on the first node, tag 28 with the node count.
    virtual void WriteIdTags(NiffOutput& out) const;
    // Passes a node (an error when already complete); true while the state is
    // still not complete.
    virtual bool AdvanceNode();
    virtual bool IsComplete() const { return nodesDone >= nodeCount; }

    // The handler to tell, or the state's own when null.
    void SetHandler(CNiffSymbolEventHandler* h) { handler_ = h ? h : &ownHandler_; }
    CNiffSymbolEventHandler& handler() const { return *handler_; }

protected:
    // A copy whose handler is its own.
    CNiffSymbolState(const CNiffSymbolState& other);

private:
    CNiffSymbolEventHandler ownHandler_;
    CNiffSymbolEventHandler* handler_ = &ownHandler_;
};

class CNiffSymbolStateBeam : public CNiffSymbolState {
public:
    std::int32_t voice = 0;

    CNiffSymbolStateBeam(std::int32_t id, int groupSize, int voice) : CNiffSymbolState(id, groupSize), voice(voice) {}
    std::unique_ptr<CNiffSymbolState> Clone() const override { return std::make_unique<CNiffSymbolStateBeam>(*this); }
    int Key() const override { return voice; }
    int Kind() const override { return kSymbolBeam; }
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    void OnOutputStem(const CNiffEventOnOutputStem& e) override;
    bool AdvanceNode() override;
};

class CNiffSymbolStateTuplet : public CNiffSymbolState {
public:
    FileExporting::CTimeSig ratio;
    CBeatCounter span;
    std::uint8_t bracket = 1;
    std::int32_t voice = 0;
    std::uint8_t noteCount = 0;
    CBeatCounter remaining;
    CBeatCounter pending;

    CNiffSymbolStateTuplet(std::int32_t id, const TupletRecord& record);
    std::unique_ptr<CNiffSymbolState> Clone() const override { return std::make_unique<CNiffSymbolStateTuplet>(*this); }
    int Key() const override { return voice; }
    int Kind() const override { return kSymbolTuplet; }
    bool OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) override;
    bool OnEndOfBar(const CNiffEventOnEndOfBar&) override { return false; }
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadRest(const CNiffEventOnReadRest& e) override;
    void OnOutputStem(const CNiffEventOnOutputStem& e) override;
    void OnOutputRest(const CNiffEventOnOutputRest& e) override;
    // The factor by which the tuplet scales written durations: span / ratio.
    CBeatCounter Scale() const { return span.DividedBy(ratio); }

private:
    void Note(const CBeatCounter& duration);
    void WriteNode(NiffOutput& out);
};

// Slurs and hairpins: a start node and an end node, due when the covered
// length starts and when it is used up.
class CNiffSymbolStateSpan : public CNiffSymbolState {
public:
    CBeatCounter remaining;
    bool due = false;

    bool OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) override;
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadRest(const CNiffEventOnReadRest& e) override;
    void OnOutputStem(const CNiffEventOnOutputStem& e) override;
    void OnOutputRest(const CNiffEventOnOutputRest& e) override;

protected:
    CNiffSymbolStateSpan(std::int32_t id, const CBeatCounter& length) : CNiffSymbolState(id, 2), remaining(length) {}
    virtual CBeatCounter FullLength() const = 0;
    virtual void WriteNodeChunk(NiffOutput& out) const = 0;

private:
    void Consume(const CBeatCounter& duration);
    void WriteNode(NiffOutput& out);
};

class CNiffSymbolStateSlur : public CNiffSymbolStateSpan {
public:
    CBeatCounter length;
    std::int32_t voice = 0;

    CNiffSymbolStateSlur(std::int32_t id, const SlurRecord& record)
        : CNiffSymbolStateSpan(id, record.length), length(record.length), voice(record.voice) {}
    std::unique_ptr<CNiffSymbolState> Clone() const override { return std::make_unique<CNiffSymbolStateSlur>(*this); }
    int Key() const override { return voice; }
    int Kind() const override { return kSymbolSlur; }

protected:
    CBeatCounter FullLength() const override { return length; }
    void WriteNodeChunk(NiffOutput& out) const override;
};

class CNiffSymbolStateHairpin : public CNiffSymbolStateSpan {
public:
    CNiffDescriptionHairpin hairpin;

    CNiffSymbolStateHairpin(std::int32_t id, const CNiffDescriptionHairpin& description)
        : CNiffSymbolStateSpan(id, description.duration), hairpin(description) {}
    std::unique_ptr<CNiffSymbolState> Clone() const override {
        return std::make_unique<CNiffSymbolStateHairpin>(*this);
    }
    // Hairpins follow voice 0.
    int Key() const override { return 0; }
    int Kind() const override { return kSymbolHairpin; }

protected:
    CBeatCounter FullLength() const override { return hairpin.duration; }
    void WriteNodeChunk(NiffOutput& out) const override;
};

class CNiffSymbolStateTie : public CNiffSymbolState {
public:
    std::int32_t voice = 0;
    std::uint8_t pitchKey = 0;
    std::int32_t stemsSeen = 0;
    bool due = false;

    CNiffSymbolStateTie(std::int32_t id, int voice, std::uint8_t pitchKey)
        : CNiffSymbolState(id, 2), voice(voice), pitchKey(pitchKey) {}
    std::unique_ptr<CNiffSymbolState> Clone() const override { return std::make_unique<CNiffSymbolStateTie>(*this); }
    int Key() const override { return voice; }
    // A key or value of -1 matches any.
    bool IsKey(int value) const override { return voice == -1 || value == -1 || voice == value; }
    int Kind() const override { return kSymbolTie; }
    bool OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) override;
    bool OnReadStem(const CNiffEventOnReadStem&) override;
    bool OnReadNotehead(const CNiffEventOnReadNotehead& e) override;
    bool OnReadRest(const CNiffEventOnReadRest&) override { return false; }
    void OnOutputNotehead(const CNiffEventOnOutputNotehead& e) override;
    std::uint8_t PitchKey() const { return pitchKey; }
};

// ---------------------------------------------------------------------------
// Events.

class CNiffEvent {
public:
    virtual ~CNiffEvent() = default;
    // Whether the state stays in its list.
    virtual bool Apply(CNiffSymbolState& state) const { return Dispatch(state); }
    virtual int Voice() const { return -1; }
    virtual bool Dispatch(CNiffSymbolState& state) const = 0;
};

class CNiffEventPreReadNewBlock : public CNiffEvent {
public:
    bool Dispatch(CNiffSymbolState& s) const override { return s.OnPreReadNewBlock(*this); }
};

class CNiffEventOnEndOfBar : public CNiffEvent {
public:
    bool Dispatch(CNiffSymbolState& s) const override { return s.OnEndOfBar(*this); }
};

// Reaches only the states keyed to its voice.
class CNiffEventOnSpecificVoice : public CNiffEvent {
public:
    std::int32_t voice = 0;

    explicit CNiffEventOnSpecificVoice(int v) : voice(v < 0 ? 0 : v) {}
    bool Apply(CNiffSymbolState& state) const override { return state.IsKey(voice) ? Dispatch(state) : true; }
    int Voice() const override { return voice; }
};

class CNiffEventOnReadStem : public CNiffEventOnSpecificVoice {
public:
    bool beamed = false;
    bool beamStart = false;
    std::uint8_t beamCount = 0;
    CBeatCounter duration;
    bool grace = false;

    explicit CNiffEventOnReadStem(const ChordRecord& chord);
    bool Dispatch(CNiffSymbolState& s) const override { return s.OnReadStem(*this); }
};

class CNiffEventOnReadNotehead : public CNiffEventOnSpecificVoice {
public:
    std::uint8_t position = 0;
    std::uint8_t pitchKey = 0;
    bool small = false;
    bool grace = false;

    CNiffEventOnReadNotehead(int voice, std::uint8_t position, std::uint8_t pitchKey, bool small, bool grace)
        : CNiffEventOnSpecificVoice(voice), position(position), pitchKey(pitchKey), small(small), grace(grace) {}
    bool Dispatch(CNiffSymbolState& s) const override { return s.OnReadNotehead(*this); }
};

class CNiffEventOnReadRest : public CNiffEventOnSpecificVoice {
public:
    CBeatCounter duration;

    CNiffEventOnReadRest(int voice, const CBeatCounter& d) : CNiffEventOnSpecificVoice(voice), duration(d) {}
    bool Dispatch(CNiffSymbolState& s) const override { return s.OnReadRest(*this); }
};

// Output events carry the output the nodes go to.
class CNiffEventOnOutputStem : public CNiffEventOnSpecificVoice {
public:
    bool beamed = false;
    bool grace = false;
    NiffOutput* out;

    CNiffEventOnOutputStem(NiffOutput& o, int voice, bool beamed, bool grace)
        : CNiffEventOnSpecificVoice(voice), beamed(beamed), grace(grace), out(&o) {}
    bool Dispatch(CNiffSymbolState& s) const override {
        s.OnOutputStem(*this);
        return true;
    }
};

class CNiffEventOnOutputNotehead : public CNiffEventOnSpecificVoice {
public:
    std::uint8_t position = 0;
    std::uint8_t pitchKey = 0;
    bool small = false;
    NiffOutput* out;

    CNiffEventOnOutputNotehead(NiffOutput& o, int voice, std::uint8_t position, std::uint8_t pitchKey, bool small)
        : CNiffEventOnSpecificVoice(voice), position(position), pitchKey(pitchKey), small(small), out(&o) {}
    bool Dispatch(CNiffSymbolState& s) const override {
        s.OnOutputNotehead(*this);
        return true;
    }
};

class CNiffEventOnOutputRest : public CNiffEventOnSpecificVoice {
public:
    NiffOutput* out;

    CNiffEventOnOutputRest(NiffOutput& o, int voice) : CNiffEventOnSpecificVoice(voice), out(&o) {}
    bool Dispatch(CNiffSymbolState& s) const override {
        s.OnOutputRest(*this);
        return true;
    }
};

// ---------------------------------------------------------------------------
// The states of one reader, in creation order, with one id counter per kind
// that runs for the reader's whole life.

class SymbolStateList {
public:
    std::int32_t nextBeamId = 0;
    std::int32_t nextTupletId = 0;
    std::int32_t nextSlurId = 0;
    std::int32_t nextTieId = 0;
    std::int32_t nextHairpinId = 0;

    SymbolStateList() = default;
    // Clones every state (each clone with its own handler) and the counters.
    SymbolStateList(const SymbolStateList& other);
    SymbolStateList& operator=(const SymbolStateList& other);

    int count() const { return static_cast<int>(states_.size()); }
    // Destroys every state; the counters keep their values.
    void Clear() { states_.clear(); }
    CNiffSymbolState* Find(int kind, int key) const;
    CNiffSymbolState* FindBeam(int key) const { return Find(kSymbolBeam, key); }
    CNiffSymbolState* FindTuplet(int key) const { return Find(kSymbolTuplet, key); }
    bool HasBeam(int key) const { return FindBeam(key) != nullptr; }
    // span / ratio of the tuplet in progress in the voice (-1 reads as 0);
    // 1/1 when none.
    CBeatCounter TimeScale(int voice) const;

    // A group size below 2, or a beam of the voice in progress, raises the
    // error.
    CNiffSymbolState& AddBeam(int voice, int groupSize);
    CNiffSymbolState& AddTie(int voice, std::uint8_t pitchKey);
    CNiffSymbolState& AddHairpin(const CNiffDescriptionHairpin& description);
    // A note count of 0 raises the error (the id is used up all the same).
    CNiffSymbolState& AddTuplet(const TupletRecord& record, CNiffSymbolEventHandler* handler);
    CNiffSymbolState& AddSlur(const SlurRecord& record);

    // Offers the event to every state in order; a state that answers false is
    // removed and destroyed.
    void Dispatch(const CNiffEvent& event);

    CNiffSymbolState& at(int i) const { return *states_[static_cast<std::size_t>(i)]; }

private:
    CNiffSymbolState& append(std::unique_ptr<CNiffSymbolState> state);
    std::vector<std::unique_ptr<CNiffSymbolState>> states_;
};

}  // namespace cx
