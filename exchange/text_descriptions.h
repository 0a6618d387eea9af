// Score text descriptions: one object per text record that an export cares
// about. A description reads its text and position from the record and
// writes itself as NIFF chunks with its anchor and placement tags. Absolute
// texts are placed on the page (two 16-bit page coordinates); relative texts
// are placed relative to the music (two sign-magnitude offset bytes).
//
// The staff readers make one description per record, pass it to their text
// operation and destroy it afterwards; an operation that keeps one copies it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/beat_counter.h"
#include "exchange/niff_strings.h"

namespace cx {

class NiffOutput;
class MusicXmlWriter;
class CNiffDescriptionTextLyric;
class CNiffDescriptionTextDynamic;

// Code 1..19 of a dynamic text (an exact, case-sensitive match of the whole
// text with "pppp", "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff", "ffff",
// "sp", "sf", "sfz", "fz", "fp", "cresc", "crescendo", "dim", "diminuendo");
// 0 for any other text.
int dynamicCode(std::u16string_view text);

class CNiffDescription {
public:
    virtual ~CNiffDescription() = default;
};

// Crescendo (type 2) and diminuendo (type 1) hairpins.
class CNiffDescriptionHairpin : public CNiffDescription {
public:
    static constexpr std::uint8_t kDiminuendo = 1;
    static constexpr std::uint8_t kCrescendo = 2;

    CBeatCounter duration;
    std::uint8_t type = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t length = 0;
    std::int32_t endY = 0;
    std::int32_t spread = 0;

    explicit CNiffDescriptionHairpin(std::uint8_t direction = 0) : type(direction) {}
    void Read(const std::uint8_t* record, int version);
    // The MusicXML wedge: the start of the hairpin, or with isStop its end.
    virtual void WriteWedge(MusicXmlWriter& writer, bool isStop) const;
};

class CNiffDescriptionText : public CNiffDescription {
public:
    NiffTextRef text;
    std::int32_t x = 0;
    std::int32_t y = 0;

    CNiffDescriptionText() = default;
    CNiffDescriptionText(const CNiffDescriptionText& other) = default;
    CNiffDescriptionText& operator=(const CNiffDescriptionText&) = default;

    // Reads the text, then keeps the anchor as the text's string offset.
    virtual void Read(const std::uint8_t* record, int version, std::int32_t anchor);
    virtual void ReadText(const std::uint8_t* record, int version);
    // The description carries a string for the NIFF string table.
    virtual bool HasString() const { return true; }
    // The chunk with, for page and relative texts, its anchor and placement.
    virtual void WriteNiff(NiffOutput& out) const { WriteNiffChunk(out); }
    virtual void WriteNiffChunk(NiffOutput& out) const;
    // MusicXML: a relative text writes its direction (or harmony); the other
    // descriptions write nothing here.
    virtual void WriteMusicXml(MusicXmlWriter& writer) const {}
    virtual CNiffDescriptionTextLyric* AsLyric() { return nullptr; }
    virtual CNiffDescriptionTextDynamic* AsDynamic() { return nullptr; }
    // Byte of the record where the text starts, and its character count.
    virtual int TextStart(const std::uint8_t* record, int version) const = 0;
    virtual int TextLength(const std::uint8_t* record, int version) const = 0;

    std::unique_ptr<NiffTextRef> CloneText() const { return text.Clone(); }
};

// A text made by the program: the bar count of a multi-bar rest.
class CNiffDescriptionTextLabel : public CNiffDescriptionText {
public:
    void Read(const std::uint8_t*, int, std::int32_t) override {}
    int TextStart(const std::uint8_t*, int) const override { return 0; }
    int TextLength(const std::uint8_t*, int) const override { return 0; }
    void SetText(std::u16string_view value, std::int32_t anchor);
    void SetNumber(int n, std::int32_t anchor);
};

// Texts placed on the page.
class CNiffDescriptionTextAbsolute : public CNiffDescriptionText {
public:
    void Read(const std::uint8_t* record, int version, std::int32_t anchor) override;
    void WriteNiff(NiffOutput& out) const override;
    int TextStart(const std::uint8_t* record, int version) const override;
    int TextLength(const std::uint8_t* record, int version) const override;
};

class CNiffDescriptionTextGeneral : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextTitle : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextSubtitle : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextComposer : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextLyricist : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextCopyright : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextPageNumber : public CNiffDescriptionTextAbsolute {};

// Texts placed relative to the music.
class CNiffDescriptionTextRelative : public CNiffDescriptionText {
public:
    void Read(const std::uint8_t* record, int version, std::int32_t anchor) override;
    void WriteNiff(NiffOutput& out) const override;
    int TextStart(const std::uint8_t* record, int version) const override;
    int TextLength(const std::uint8_t* record, int version) const override;
    void WriteMusicXml(MusicXmlWriter& writer) const override { WriteDirection(writer); }
    // The MusicXML direction, its direction-type content and what follows
    // the direction-type: words and an offset unless a class says otherwise.
    virtual void WriteDirection(MusicXmlWriter& writer) const;
    virtual void WriteDirectionType(MusicXmlWriter& writer) const;
    virtual void WriteDirectionTail(MusicXmlWriter& writer) const;
};

class CNiffDescriptionTextMisc : public CNiffDescriptionTextRelative {};
class CNiffDescriptionTextRehearsal : public CNiffDescriptionTextRelative {};
class CNiffDescriptionTextTechnique : public CNiffDescriptionTextRelative {};
// A tempo text adds the tempo it names as a MusicXML sound.
class CNiffDescriptionTextTempo : public CNiffDescriptionTextRelative {
public:
    // The text with the small notes of the music text (control codes 1..7)
    // kept, which the plain text leaves out.
    std::u16string markText;

    void ReadText(const std::uint8_t* record, int version) override;
    // A metronome mark with a note sign is written as a metronome, any
    // other tempo text as words.
    void WriteDirectionType(MusicXmlWriter& writer) const override;
    void WriteDirectionTail(MusicXmlWriter& writer) const override;
};

// A dynamic mark ("mf") is written as its code and uses no string; any other
// dynamic text is an ordinary text.
class CNiffDescriptionTextDynamic : public CNiffDescriptionTextRelative {
public:
    bool HasString() const override { return dynamicCode(text.text) == 0; }
    void WriteNiffChunk(NiffOutput& out) const override;
    CNiffDescriptionTextDynamic* AsDynamic() override { return this; }
    // MusicXML: only the dynamic marks 1..15 make a direction.
    void WriteDirection(MusicXmlWriter& writer) const override;
    void WriteDirectionType(MusicXmlWriter& writer) const override;
    void WriteDirectionTail(MusicXmlWriter& writer) const override;
};

// Chord symbol of a subtype-14 record.
class CNiffDescriptionTextGuitarChord : public CNiffDescriptionTextRelative {
public:
    std::uint8_t hasChordSymbol = 0;

    void ReadText(const std::uint8_t* record, int version) override;
    bool HasString() const override { return hasChordSymbol != 0; }
    void WriteNiffChunk(NiffOutput& out) const override;
};

// Guitar grid of a subtype-14 record: its text has one character per string.
class CNiffDescriptionTextGuitarGrid : public CNiffDescriptionTextRelative {
public:
    std::uint8_t fretCount = 6;
    std::uint8_t stringCount = 6;

    void ReadText(const std::uint8_t* record, int version) override;
    void WriteNiff(NiffOutput& out) const override { WriteNiffChunk(out); }
    void WriteNiffChunk(NiffOutput& out) const override;
};

// One lyric line under a note; verse 0 is the line with the greatest
// vertical position value (numbered by the lyric list).
class CNiffDescriptionTextLyric : public CNiffDescriptionTextRelative {
public:
    std::uint8_t verse = 0;

    explicit CNiffDescriptionTextLyric(std::uint8_t v = 0) : verse(v) {}
    CNiffDescriptionTextLyric(const CNiffDescriptionTextLyric&) = default;
    void WriteNiffChunk(NiffOutput& out) const override;
    CNiffDescriptionTextLyric* AsLyric() override { return this; }
    // MusicXML lyrics are written by the lyric list, as the note's lyric.
    void WriteMusicXml(MusicXmlWriter&) const override {}
    void WriteDirection(MusicXmlWriter& writer) const override;
};

// The description a text record of this subtype becomes, or null for the
// subtypes that make none (14, whose chord and grid the reader handles
// itself, 16, 18 and 19 included).
std::unique_ptr<CNiffDescriptionText> makeTextDescription(int subtype);

}  // namespace cx
