// RefString: the reference-counted string type of the platform code. A handle
// is one pointer to a shared body; copies share the body, which is freed with
// its last handle. The counts are plain integers, so a string and all copies
// of it stay on the thread that made them. Empty and null constructions share
// one empty body per character type, which is never counted or freed (it is
// the only body every thread sees).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace cx {

template <typename CharT>
class BasicRefString {
public:
    struct Body {
        CharT* chars;          // always NUL-terminated
        std::int32_t length;   // characters before the terminator
        std::int32_t hash;     // XOR of all character codes
        std::int32_t refCount;
        bool borrowed;         // the characters are static text, not freed
        bool singleBlock;      // body and characters are one allocation
    };

    BasicRefString();
    BasicRefString(const CharT* text);  // NOLINT: converts like the text it holds; null gives empty
    explicit BasicRefString(std::basic_string_view<CharT> text);
    // A wide string from narrow (UTF-8) text. A member template, so that the
    // narrow string's own constructor from const char* stays distinct.
    template <typename C = CharT>
        requires(!std::is_same_v<C, char>)
    explicit BasicRefString(const char* narrow) : body_(fromUtf8(narrow)) {}
    BasicRefString(const BasicRefString& other);
    BasicRefString(BasicRefString&& other) noexcept;
    // Takes a reference to the other body before releasing its own, so that
    // assigning a string to itself is safe.
    BasicRefString& operator=(const BasicRefString& other);
    BasicRefString& operator=(BasicRefString&& other) noexcept;
    ~BasicRefString();

    const CharT* c_str() const { return body_->chars; }
    std::int32_t length() const { return body_->length; }
    std::int32_t hash() const { return body_->hash; }
    bool empty() const { return body_->length == 0; }
    std::basic_string_view<CharT> view() const { return {body_->chars, static_cast<std::size_t>(body_->length)}; }
    // Handles that share this body (1 for an empty string).
    std::int32_t useCount() const;

    bool operator==(const BasicRefString& other) const;
    bool operator==(const CharT* text) const;

    BasicRefString& operator+=(const BasicRefString& other);
    friend BasicRefString operator+(const BasicRefString& a, const BasicRefString& b) {
        return concat(a.view(), b.view());
    }
    friend BasicRefString operator+(const BasicRefString& a, const CharT* b) {
        return concat(a.view(), b ? std::basic_string_view<CharT>(b) : std::basic_string_view<CharT>());
    }
    friend BasicRefString operator+(const CharT* a, const BasicRefString& b) {
        return concat(a ? std::basic_string_view<CharT>(a) : std::basic_string_view<CharT>(), b.view());
    }

    // Narrow copy in the code page of an index (see narrowWithCodePage):
    // 0 Windows-1252, negative the system code page (UTF-8).
    BasicRefString<char> toNarrow(int codePageIndex) const
        requires(!std::is_same_v<CharT, char>);

private:
    static BasicRefString concat(std::basic_string_view<CharT> a, std::basic_string_view<CharT> b);
    static Body* emptyBody();
    static Body* makeBody(std::basic_string_view<CharT> text);
    static Body* fromUtf8(const char* narrow);
    void addRef() const;
    void release();

    Body* body_;
};

using RefString = BasicRefString<char16_t>;
using NarrowRefString = BasicRefString<char>;

extern template class BasicRefString<char>;
extern template class BasicRefString<char16_t>;

}  // namespace cx
