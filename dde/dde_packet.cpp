/*
 * Builds the byte frames that a conversation sends and turns received bytes back into packets.
 * Each encoder checks its limits, then fills a Writer, which puts the body length in front when it
 * finishes. On the receiving side, stream bytes go through FrameAssembler::append, take hands out
 * one body at a time, and decodePacket reads that body through a Reader. The assembler looks only
 * at the length prefix, so a body it delivers can still be refused by the decoder.
 */
#include "dde/dde_packet.h"

namespace cx::dde {

namespace {

// Builds a frame in one buffer: four placeholder bytes for the length, then the type byte and the
// fields. finish() moves the buffer out, so a Writer serves for one frame.
class Writer {
public:
    explicit Writer(PacketType type) { bytes_.assign(4, 0); u8(static_cast<std::uint8_t>(type)); }
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void raw(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    }
    std::vector<std::uint8_t> finish() {
        // The length leaves out its own four bytes. A connect reply has a type byte and a flag, so
        // its prefix is 02 00 00 00.
        const auto n = static_cast<std::uint32_t>(bytes_.size() - 4);
        for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<std::uint8_t>(n >> (8 * i));
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads fields from a body; every read checks what remains and a failed read
// poisons the reader.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == body_.size(); }
    std::size_t remaining() const { return body_.size() - pos_; }

    // A failed read yields 0 and leaves the position alone, so a caller may read on and test ok()
    // once at the end.
    std::uint8_t u8() {
        if (!need(1)) return 0;
        return body_[pos_++];
    }
    std::uint16_t u16() {
        if (!need(2)) return 0;
        const std::uint16_t v = static_cast<std::uint16_t>(body_[pos_] | (body_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | body_[pos_ + static_cast<std::size_t>(i)];
        pos_ += 4;
        return v;
    }
    std::span<const std::uint8_t> bytes(std::size_t n) {
        if (!need(n)) return {};
        auto s = body_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    // Comparing n with what remains, instead of adding it to pos_, cannot overflow however large n
    // is.
    bool need(std::size_t n) {
        if (!ok_ || n > remaining()) {
            ok_ = false;
            return false;
        }
        return true;
    }
    std::span<const std::uint8_t> body_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace

std::size_t maxPokeDataBytes(std::size_t itemBytes) {
    // Type byte, item length, item and data length: an item of 5 bytes costs 12 bytes before any
    // data. The test below keeps the unsigned subtraction from wrapping.
    const std::size_t fixed = 1 + 2 + itemBytes + 4;
    return fixed >= kDdeMaxFrameBody ? 0 : kDdeMaxFrameBody - fixed;
}

std::vector<std::uint8_t> encodeConnect(std::string_view topic) {
    if (topic.size() > kDdeMaxTopicBytes) return {};
    Writer w(PacketType::Connect);
    w.u32(kConnectMagic);
    w.u16(static_cast<std::uint16_t>(topic.size()));
    w.raw(topic.data(), topic.size());
    return w.finish();
}

std::vector<std::uint8_t> encodeExecute(std::u16string_view text) {
    if (text.size() > kMaxExecuteUnits) return {};
    Writer w(PacketType::Execute);
    // The count is in UTF-16 units, so a character written as a surrogate pair counts twice. NULs
    // inside the text are sent like other units.
    w.u32(static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text) w.u16(static_cast<std::uint16_t>(c));
    return w.finish();
}

std::vector<std::uint8_t> encodePoke(std::string_view item, std::span<const std::uint8_t> data) {
    if (item.size() > kDdeMaxItemBytes || data.size() > maxPokeDataBytes(item.size())) return {};
    Writer w(PacketType::Poke);
    w.u16(static_cast<std::uint16_t>(item.size()));
    w.raw(item.data(), item.size());
    w.u32(static_cast<std::uint32_t>(data.size()));
    w.raw(data.data(), data.size());
    return w.finish();
}

std::vector<std::uint8_t> encodeConnectReply(bool accepted) {
    Writer w(PacketType::ConnectReply);
    w.u8(accepted ? 1 : 0);
    return w.finish();
}

std::vector<std::uint8_t> encodeTransactionReply(DdeResult result) {
    Writer w(PacketType::TransactionReply);
    w.u16(static_cast<std::uint16_t>(result));
    return w.finish();
}

std::optional<Packet> decodePacket(std::span<const std::uint8_t> body) {
    if (body.empty() || body.size() > kDdeMaxFrameBody) return std::nullopt;
    Reader r(body);
    Packet p;
    const std::uint8_t type = r.u8();
    switch (type) {
    case static_cast<std::uint8_t>(PacketType::Connect): {
        p.type = PacketType::Connect;
        // A truncated magic reads as 0 and is refused here too.
        if (r.u32() != kConnectMagic) return std::nullopt;
        const std::size_t n = r.u16();
        if (n > kDdeMaxTopicBytes) return std::nullopt;
        auto s = r.bytes(n);
        p.name.assign(s.begin(), s.end());
        break;
    }
    case static_cast<std::uint8_t>(PacketType::Execute): {
        p.type = PacketType::Execute;
        const std::uint32_t units = r.u32();
        // Checked before reserve, so a forged count cannot cause a large allocation. With 5 bytes
        // left at most 2 units pass, and the odd byte then fails the atEnd() test.
        if (units > kMaxExecuteUnits || units > r.remaining() / 2) return std::nullopt;
        p.text.reserve(units);
        for (std::uint32_t i = 0; i < units; ++i) p.text.push_back(static_cast<char16_t>(r.u16()));
        break;
    }
    case static_cast<std::uint8_t>(PacketType::Poke): {
        p.type = PacketType::Poke;
        const std::size_t n = r.u16();
        if (n > kDdeMaxItemBytes) return std::nullopt;
        auto item = r.bytes(n);
        p.name.assign(item.begin(), item.end());
        const std::uint32_t size = r.u32();
        if (size > r.remaining()) return std::nullopt;
        auto data = r.bytes(size);
        p.data.assign(data.begin(), data.end());
        break;
    }
    case static_cast<std::uint8_t>(PacketType::ConnectReply): {
        p.type = PacketType::ConnectReply;
        // A missing byte reads as 0, which looks like a refusal; the ok() test after the switch
        // rejects it.
        const std::uint8_t v = r.u8();
        if (v > 1) return std::nullopt;
        p.accepted = v == 1;
        break;
    }
    case static_cast<std::uint8_t>(PacketType::TransactionReply): {
        p.type = PacketType::TransactionReply;
        const std::uint16_t v = r.u16();
        if (v == static_cast<std::uint16_t>(DdeResult::Ack)) p.result = DdeResult::Ack;
        else if (v == static_cast<std::uint16_t>(DdeResult::NotProcessed)) p.result = DdeResult::NotProcessed;
        else return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    // The one place where short reads from all the cases are caught, so no case may return a
    // packet before it.
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return p;
}

namespace {
std::uint32_t frameLength(const std::vector<std::uint8_t>& b) {
    // The casts come before the shifts because a byte promoted to int and shifted by 24 could
    // reach the sign bit.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
bool lengthOk(std::uint32_t n) { return n >= 1 && n <= kDdeMaxFrameBody; }
}  // namespace

std::size_t FrameAssembler::wanted() const {
    if (bad_) return 0;
    if (buffer_.size() < 4) return 4 - buffer_.size();
    const std::uint32_t n = frameLength(buffer_);
    if (!lengthOk(n)) return 0;
    // With a length of 10 and 6 bytes held, 4 + 10 - 6 = 8 are missing. The buffer must not hold
    // more than one frame here, or the subtraction wraps.
    return 4 + static_cast<std::size_t>(n) - buffer_.size();
}

void FrameAssembler::append(std::span<const std::uint8_t> bytes) {
    if (bad_) return;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// Leaves body untouched unless it returns Frame. Call it repeatedly after an append, since several
// frames may be buffered.
FrameAssembler::Status FrameAssembler::take(std::vector<std::uint8_t>& body) {
    if (bad_) return Status::Bad;
    if (buffer_.size() < 4) return Status::NeedMore;
    const std::uint32_t n = frameLength(buffer_);
    // Tested as soon as the prefix is there, so a bad length is reported without waiting for its
    // body.
    if (!lengthOk(n)) {
        bad_ = true;
        buffer_.clear();
        return Status::Bad;
    }
    if (buffer_.size() < 4 + static_cast<std::size_t>(n)) return Status::NeedMore;
    body.assign(buffer_.begin() + 4, buffer_.begin() + 4 + n);
    // Bytes after this frame move to the front, where the next call expects a length prefix.
    buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + n);
    return Status::Frame;
}

}  // namespace cx::dde
