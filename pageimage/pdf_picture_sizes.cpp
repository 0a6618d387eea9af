#include "pageimage/pdf_picture_sizes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

namespace cx {

namespace {

bool isPdfSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

bool isPdfDelimiter(char c) {
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        return true;
    default:
        return false;
    }
}

bool isPdfRegular(char c) { return !isPdfSpace(c) && !isPdfDelimiter(c); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class TokenKind { End, Number, Name, Keyword, String, DictOpen, DictClose, ArrayOpen, ArrayClose, Other };

// A name or keyword, kept empty when longer than any the check looks for
// (a run of bytes with no space in it may be as long as the document).
class Word {
public:
    std::string_view view() const { return {bytes_.data(), size_}; }
    bool operator==(std::string_view other) const { return view() == other; }
    void clear() { size_ = 0; }
    // Adds a byte; false (and the word emptied) when it grows too long.
    bool add(char c) {
        if (size_ == bytes_.size()) {
            size_ = 0;
            return false;
        }
        bytes_[size_++] = c;
        return true;
    }

private:
    std::array<char, 32> bytes_{};
    std::size_t size_ = 0;
};

struct Token {
    TokenKind kind = TokenKind::End;
    Word text;            // a name (escapes decoded, no slash) or a keyword
    double number = 0.0;  // a number's value
    bool whole = false;   // a number of digits alone (an object's number or generation)
    std::size_t end = 0;  // where the token ends in the text
};

// The tokens of PDF text: white space and comments between them skipped,
// strings (literal, with their nesting and backslash escapes, or hex) read
// whole and their content ignored.
class PdfTokens {
public:
    explicit PdfTokens(std::string_view text) : text_(text), stringBudget_(text.size() + (std::size_t{1} << 20)) {}

    Token next() {
        if (aheadCount_ == 0) return read();
        const Token t = ahead_[aheadFirst_];
        aheadFirst_ = (aheadFirst_ + 1) % ahead_.size();
        --aheadCount_;
        return t;
    }
    // The token `k` places on (k at most 1), not taken.
    const Token& peek(std::size_t k = 0) {
        while (aheadCount_ <= k) {
            ahead_[(aheadFirst_ + aheadCount_) % ahead_.size()] = read();
            ++aheadCount_;
        }
        return ahead_[(aheadFirst_ + k) % ahead_.size()];
    }
    // Reading goes on at `position`; tokens looked at ahead are dropped.
    void seek(std::size_t position) {
        aheadCount_ = 0;
        at_ = std::min(position, text_.size());
    }

private:
    Token read() {
        const std::size_t n = text_.size();
        while (at_ < n) {
            if (isPdfSpace(text_[at_])) {
                ++at_;
            } else if (text_[at_] == '%') {
                while (at_ < n && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
            } else {
                break;
            }
        }
        Token t;
        if (at_ >= n) {
            t.end = n;
            return t;
        }
        const char c = text_[at_];
        const char following = at_ + 1 < n ? text_[at_ + 1] : '\0';
        if (c == '(') {
            readLiteralString(t);
        } else if (c == '<' && following == '<') {
            t.kind = TokenKind::DictOpen;
            at_ += 2;
        } else if (c == '<') {
            // A hex string; a '<' with no '>' after it is a stray bracket
            // (and so is every later one).
            if (nextGreater_ <= at_) nextGreater_ = std::min(text_.find('>', at_ + 1), n);
            t.kind = nextGreater_ < n ? TokenKind::String : TokenKind::Other;
            at_ = nextGreater_ < n ? nextGreater_ + 1 : at_ + 1;
        } else if (c == '>' && following == '>') {
            t.kind = TokenKind::DictClose;
            at_ += 2;
        } else if (c == '[' || c == ']') {
            t.kind = c == '[' ? TokenKind::ArrayOpen : TokenKind::ArrayClose;
            ++at_;
        } else if (c == '/') {
            readName(t);
        } else if (isPdfDelimiter(c)) {
            t.kind = TokenKind::Other;  // a stray ')', '>', '{' or '}'
            ++at_;
        } else if (!readNumber(t)) {
            // A keyword: the regular bytes up to the next space or delimiter.
            t.kind = TokenKind::Keyword;
            bool fits = true;
            for (; at_ < n && isPdfRegular(text_[at_]); ++at_)
                if (fits) fits = t.text.add(text_[at_]);
        }
        t.end = at_;
        return t;
    }

    // A string in brackets: nested brackets in pairs, a backslash escaping
    // the byte after it.
    void readLiteralString(Token& t) {
        const std::size_t n = text_.size();
        const std::size_t start = at_;
        std::size_t i = at_ + 1;
        int depth = 1;
        while (i < n && depth > 0) {
            if (text_[i] == '\\') {
                i += 2;
                continue;
            }
            if (text_[i] == '(') ++depth;
            else if (text_[i] == ')') --depth;
            ++i;
        }
        if (depth == 0) {
            t.kind = TokenKind::String;
            at_ = i;
            return;
        }
        // A string never closed is taken for a stray bracket, so that it
        // does not hide the rest of the text. Looking for the ends of such
        // strings again and again is limited to about one reading of the
        // text; past that, the rest is taken for the unclosed string.
        const std::size_t looked = n - start;
        if (looked > stringBudget_) {
            t.kind = TokenKind::String;
            at_ = n;
            return;
        }
        stringBudget_ -= looked;
        t.kind = TokenKind::Other;
        at_ = start + 1;
    }

    // A name: each # followed by two hex digits stands for that byte.
    void readName(Token& t) {
        const std::size_t n = text_.size();
        t.kind = TokenKind::Name;
        std::size_t i = at_ + 1;
        bool fits = true;
        while (i < n && isPdfRegular(text_[i])) {
            char byte = text_[i];
            if (byte == '#' && i + 2 < n && hexDigit(text_[i + 1]) >= 0 && hexDigit(text_[i + 2]) >= 0) {
                byte = static_cast<char>(hexDigit(text_[i + 1]) * 16 + hexDigit(text_[i + 2]));
                i += 3;
            } else {
                ++i;
            }
            if (fits) fits = t.text.add(byte);
        }
        at_ = i;
    }

    // A number (a sign, digits, a point): it ends where its digits do, as a
    // PDF reader reads it. False, reading nothing, when there is none.
    bool readNumber(Token& t) {
        const std::size_t n = text_.size();
        const char c = text_[at_];
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
        std::size_t i = at_;
        const bool sign = c == '+' || c == '-';
        if (sign) ++i;
        double value = 0.0, scale = 1.0;
        bool digits = false, point = false;
        for (; i < n; ++i) {
            const char d = text_[i];
            if (d >= '0' && d <= '9') {
                digits = true;
                if (point) {
                    scale /= 10.0;
                    value += (d - '0') * scale;
                } else {
                    value = value * 10.0 + (d - '0');
                }
            } else if (d == '.' && !point) {
                point = true;
            } else {
                break;
            }
        }
        if (!digits) return false;
        t.kind = TokenKind::Number;
        t.number = c == '-' ? -value : value;
        t.whole = !sign && !point;
        at_ = i;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t nextGreater_ = 0;  // the first '>' at or after where the last hex string began
    std::size_t stringBudget_;     // bytes still to look through for ends of unclosed strings
    std::array<Token, 2> ahead_;   // tokens read ahead, from aheadFirst_ on
    std::size_t aheadFirst_ = 0, aheadCount_ = 0;
};

// An object by number and generation, as one key; none for numbers no
// object has.
constexpr std::uint64_t kNoObject = ~std::uint64_t{0};
std::uint64_t objectKey(double number, double generation) {
    if (!(number >= 0 && number < 4294967296.0 && generation >= 0 && generation < 65536.0)) return kNoObject;
    if (number != double(std::uint64_t(number)) || generation != double(std::uint64_t(generation)))
        return kNoObject;
    return std::uint64_t(number) << 16 | std::uint64_t(generation);
}

// A size as a dictionary states it: a number, or a reference to the object
// that holds it.
struct Size {
    double number = 0.0;
    std::uint64_t object = kNoObject;  // the object referred to, for a reference
    bool reference = false;
};

// A picture's stated sizes: each /Width (or /W) and /Height (or /H) of its
// dictionary, up to a few of each. The full name counts where it is given,
// as it does for the PDF library.
constexpr std::size_t kMostSizesKept = 4;
struct Picture {
    std::vector<Size> width, height, w, h;

    void keep(const Word& key, const Size& s) {
        std::vector<Size>* sizes = nullptr;
        if (key == "Width") sizes = &width;
        else if (key == "Height") sizes = &height;
        else if (key == "W") sizes = &w;
        else if (key == "H") sizes = &h;
        if (sizes && sizes->size() < kMostSizesKept) sizes->push_back(s);
    }
};

// An open dictionary or array and what the check keeps of it.
struct Frame {
    bool dictionary = false;
    bool haveKey = false;
    Word key;
    Word type, subtype;
    bool filtered = false;
    bool haveLength = false;
    Size length;
    Picture picture;
};

// Containers nested deeper than this are passed over (the PDF library stops
// reading at a lesser depth).
constexpr std::size_t kDeepestFrame = 512;
// At most this many objects holding numbers, and pictures whose sizes are
// given by reference, are kept: a real document has far fewer, and a made-up
// one cannot make the check take much memory. Those past them stay under the
// drawing's bounds.
constexpr std::size_t kMostKept = std::size_t{1} << 20;

class PictureScan {
public:
    PictureScan(std::string_view pdf, std::size_t mostBytes) : pdf_(pdf), mostBytes_(mostBytes) {}

    std::string problem() {
        readObjects();
        if (!problem_.empty()) return problem_;
        // The last definition of an object counts, as a later update of a
        // document replaces the earlier.
        std::stable_sort(numbers_.begin(), numbers_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        resolvable_ = true;
        for (const auto& [width, height] : byReference_)
            if (check(width, height)) break;
        return problem_;
    }

private:
    // The number a size stands for; -1 when it refers to an object not
    // (yet) known to hold a plain number.
    double resolve(const Size& s) const {
        if (!s.reference) return s.number;
        if (resolvable_) {
            const auto after = std::upper_bound(numbers_.begin(), numbers_.end(), s.object,
                                                [](std::uint64_t key, const auto& e) { return key < e.first; });
            return after != numbers_.begin() && std::prev(after)->first == s.object ? std::prev(after)->second : -1.0;
        }
        return -1.0;
    }

    // Whether a picture of these sizes is too large (the reason kept).
    bool check(const Size& width, const Size& height) {
        const double w = resolve(width), h = resolve(height);
        if (w <= 0 || h <= 0 || w * h * 4.0 <= double(mostBytes_)) return false;
        char reason[200];
        std::snprintf(reason, sizeof reason,
                      "the page holds a picture of %.0f x %.0f pixels, which would take more memory than a page may",
                      w, h);
        problem_ = reason;
        return true;
    }

    // A picture found: checked now when its sizes are numbers, after the
    // whole text has been read when one refers to an object. A key given
    // more than once counts at its largest size.
    bool picture(const Picture& p) {
        const std::vector<Size>& widths = p.width.empty() ? p.w : p.width;
        const std::vector<Size>& heights = p.height.empty() ? p.h : p.height;
        for (const Size& width : widths) {
            for (const Size& height : heights) {
                if (!width.reference && !height.reference) {
                    if (check(width, height)) return true;
                } else if (byReference_.size() < kMostKept) {
                    byReference_.emplace_back(width, height);
                }
            }
        }
        return false;
    }

    // The document's objects, in the order written: their dictionaries, the
    // numbers objects hold, and the drawings of uncompressed streams. What
    // compressed streams hold (object streams among them) is not read here;
    // the drawing's time and memory bounds hold for it.
    void readObjects() {
        PdfTokens tokens(pdf_);
        std::vector<Frame> frames;
        std::size_t lostDepth = 0;  // containers open past the deepest kept
        const auto reset = [&] {
            frames.clear();
            lostDepth = 0;
        };
        // A value for the open dictionary's key; `name` and `size` when it is one.
        const auto value = [&](const Word* name, const Size* size) {
            if (lostDepth > 0 || frames.empty() || !frames.back().dictionary) return;
            Frame& f = frames.back();
            if (!f.haveKey) {
                if (name) {
                    f.key = *name;
                    f.haveKey = true;
                }
                return;
            }
            f.haveKey = false;
            if (f.key == "Filter" || f.key == "F") f.filtered = true;
            if (name && f.key == "Type") f.type = *name;
            if (name && f.key == "Subtype") f.subtype = *name;
            if (size && f.key == "Length") {
                f.length = *size;
                f.haveLength = true;
            }
            if (size) f.picture.keep(f.key, *size);
        };
        for (;;) {
            Token t = tokens.next();
            switch (t.kind) {
            case TokenKind::End:
                return;
            case TokenKind::Number: {
                const Token& second = tokens.peek(0);
                const Token& third = tokens.peek(1);
                const bool twoWhole = t.whole && second.kind == TokenKind::Number && second.whole;
                if (twoWhole && third.kind == TokenKind::Keyword && third.text == "obj") {
                    // "N G obj": an object begins, whatever was left open.
                    const std::uint64_t object = objectKey(t.number, second.number);
                    tokens.next();
                    tokens.next();
                    reset();
                    if (object != kNoObject && numbers_.size() < kMostKept &&
                        tokens.peek(0).kind == TokenKind::Number && tokens.peek(1).kind != TokenKind::Number)
                        numbers_.emplace_back(object, tokens.peek(0).number);
                    break;
                }
                Size s{t.number, kNoObject, false};
                if (twoWhole && third.kind == TokenKind::Keyword && third.text == "R") {
                    s = Size{t.number, objectKey(t.number, second.number), true};
                    tokens.next();
                    tokens.next();
                }
                value(nullptr, &s);
                break;
            }
            case TokenKind::Name:
                value(&t.text, nullptr);
                break;
            case TokenKind::DictOpen:
            case TokenKind::ArrayOpen:
                value(nullptr, nullptr);
                if (lostDepth > 0 || frames.size() >= kDeepestFrame) {
                    ++lostDepth;
                } else {
                    frames.emplace_back();
                    frames.back().dictionary = t.kind == TokenKind::DictOpen;
                }
                break;
            case TokenKind::DictClose:
            case TokenKind::ArrayClose: {
                if (lostDepth > 0) {
                    --lostDepth;
                    break;
                }
                // A closing bracket that closes nothing open is passed over.
                if (frames.empty() || frames.back().dictionary != (t.kind == TokenKind::DictClose)) break;
                Frame f = std::move(frames.back());
                frames.pop_back();
                if (!f.dictionary) break;
                if (f.subtype == "Image" && picture(f.picture)) return;
                if (frames.empty() && tokens.peek(0).kind == TokenKind::Keyword && tokens.peek(0).text == "stream" &&
                    readStream(tokens, tokens.next().end, f))
                    return;
                break;
            }
            case TokenKind::Keyword:
                if (t.text == "endobj") reset();
                else if (t.text == "stream" && readStream(tokens, t.end, Frame{})) return;
                else value(nullptr, nullptr);
                break;
            default:
                value(nullptr, nullptr);
                break;
            }
        }
    }

    // Past the data of a stream whose "stream" keyword ends at `data`: the
    // data is not syntax. A drawing kept uncompressed is read for the
    // pictures written into it. True when one of them is too large.
    bool readStream(PdfTokens& tokens, std::size_t data, const Frame& dictionary) {
        if (data < pdf_.size() && pdf_[data] == '\r') ++data;
        if (data < pdf_.size() && pdf_[data] == '\n') ++data;
        // Where the stated length ends at "endstream", the data ends there;
        // otherwise at the first "endstream".
        std::size_t end = std::string_view::npos;
        const double length = dictionary.haveLength ? resolve(dictionary.length) : -1.0;
        if (length >= 0 && length <= double(pdf_.size() - data)) {
            std::size_t after = data + std::size_t(length);
            while (after < pdf_.size() && isPdfSpace(pdf_[after])) ++after;
            if (pdf_.substr(after, 9) == "endstream") end = data + std::size_t(length);
        }
        if (end == std::string_view::npos) end = std::min(pdf_.find("endstream", data), pdf_.size());
        tokens.seek(end);
        if (dictionary.filtered || dictionary.subtype == "Image" || dictionary.type == "ObjStm" ||
            dictionary.type == "XRef")
            return false;
        return readDrawing(pdf_.substr(data, end - data));
    }

    // The pictures written into a drawing: "BI", the picture's keys and
    // values, "ID", one white-space byte, the pixels, and "EI" standing
    // alone. True when one of them is too large.
    bool readDrawing(std::string_view drawing) {
        PdfTokens tokens(drawing);
        for (;;) {
            Token t = tokens.next();
            if (t.kind == TokenKind::End) return false;
            if (t.kind != TokenKind::Keyword || t.text != "BI") continue;
            Picture p;
            Word key;
            bool haveKey = false;
            int depth = 0;  // arrays and dictionaries open within the values
            for (t = tokens.next(); t.kind != TokenKind::End; t = tokens.next()) {
                if (depth == 0 && t.kind == TokenKind::Keyword && t.text == "ID") break;
                if (t.kind == TokenKind::DictOpen || t.kind == TokenKind::ArrayOpen) {
                    if (depth == 0) haveKey = false;
                    ++depth;
                } else if (t.kind == TokenKind::DictClose || t.kind == TokenKind::ArrayClose) {
                    if (depth > 0) --depth;
                } else if (depth > 0) {
                    continue;  // inside a value
                } else if (!haveKey) {
                    haveKey = t.kind == TokenKind::Name;
                    if (haveKey) key = t.text;
                } else {
                    haveKey = false;
                    if (t.kind == TokenKind::Number) p.keep(key, Size{t.number, kNoObject, false});
                }
            }
            if (t.kind == TokenKind::End) return false;
            if (picture(p)) return true;
            std::size_t pixels = t.end;
            if (pixels < drawing.size() && isPdfSpace(drawing[pixels])) ++pixels;
            std::size_t ei = drawing.find("EI", pixels);
            while (ei != std::string_view::npos &&
                   !((ei == pixels || isPdfSpace(drawing[ei - 1])) &&
                     (ei + 2 >= drawing.size() || isPdfSpace(drawing[ei + 2]) || isPdfDelimiter(drawing[ei + 2]))))
                ei = drawing.find("EI", ei + 1);
            if (ei == std::string_view::npos) return false;
            tokens.seek(ei + 2);
        }
    }

    std::string_view pdf_;
    std::size_t mostBytes_;
    std::string problem_;
    // Pictures whose sizes refer to objects, checked at the end.
    std::vector<std::pair<Size, Size>> byReference_;
    // The objects that hold a plain number, by key, in the order written.
    std::vector<std::pair<std::uint64_t, double>> numbers_;
    bool resolvable_ = false;  // numbers_ is sorted
};

}  // namespace

std::string declaredPdfPictureProblem(std::string_view pdf, std::size_t mostBytes) {
    return PictureScan(pdf, mostBytes).problem();
}

}  // namespace cx
