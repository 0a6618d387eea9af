/*
 * Implements a string handle that is one pointer to a counted body. Text enters through makeBody,
 * which copies it into a new body with a count of 1; copying a handle raises the count, and
 * release() lowers it and frees the body at zero. Null and empty texts end at one static body per
 * character type, which addRef() and release() recognise by its address and leave alone. The text
 * of a body does not change after it is built, so appending makes a new body and other handles
 * keep the old text.
 */
#include "Unicode/Utils/str.h"

#include <cstring>
#include <new>

#include "Unicode/Utils/text_codec.h"

namespace cx {

template <typename CharT>
typename BasicRefString<CharT>::Body* BasicRefString<CharT>::emptyBody() {
    // Being static, this body needs no allocation, which lets the default constructor and the
    // noexcept moves point to it freely. Its count stays at 1.
    static CharT emptyText[1] = {0};
    static Body body{emptyText, 0, 0, 1, true, false};
    return &body;
}

template <typename CharT>
typename BasicRefString<CharT>::Body* BasicRefString<CharT>::makeBody(std::basic_string_view<CharT> text) {
    if (text.empty()) return emptyBody();
    const std::size_t n = text.size();
    // One allocation holds the body and, right behind it, n characters and the terminator: 3 wide
    // characters add 8 bytes to the size of Body.
    void* block = ::operator new(sizeof(Body) + (n + 1) * sizeof(CharT));
    auto* body = static_cast<Body*>(block);
    auto* chars = reinterpret_cast<CharT*>(static_cast<char*>(block) + sizeof(Body));
    std::memcpy(chars, text.data(), n * sizeof(CharT));
    chars[n] = 0;
    std::int32_t hash = 0;
    // The unsigned cast keeps a narrow byte such as 0xE9 from turning into 0xFFFFFFE9. The hash
    // ignores order: "ab" and "ba" both give 0x61 ^ 0x62 = 3.
    for (CharT c : text) hash ^= static_cast<std::int32_t>(static_cast<std::make_unsigned_t<CharT>>(c));
    *body = Body{chars, static_cast<std::int32_t>(n), hash, 1, false, true};
    return body;
}

template <typename CharT>
void BasicRefString<CharT>::addRef() const {
    if (body_ != emptyBody()) ++body_->refCount;
}

template <typename CharT>
void BasicRefString<CharT>::release() {
    if (body_ == emptyBody()) return;
    if (--body_->refCount == 0) {
        // Characters inside the body's own block go with the body; only a separate, owned buffer
        // has to be freed by itself.
        if (!body_->borrowed && !body_->singleBlock) ::operator delete(body_->chars);
        ::operator delete(body_);
    }
    body_ = emptyBody();
}

template <typename CharT>
BasicRefString<CharT>::BasicRefString() : body_(emptyBody()) {}

template <typename CharT>
BasicRefString<CharT>::BasicRefString(const CharT* text)
    : body_(makeBody(text ? std::basic_string_view<CharT>(text) : std::basic_string_view<CharT>())) {}

template <typename CharT>
BasicRefString<CharT>::BasicRefString(std::basic_string_view<CharT> text) : body_(makeBody(text)) {}

template <typename CharT>
typename BasicRefString<CharT>::Body* BasicRefString<CharT>::fromUtf8(const char* narrow) {
    if (!narrow || !*narrow) return emptyBody();
    if constexpr (std::is_same_v<CharT, char>) {
        return makeBody(std::string_view(narrow));
    } else {
        const std::u16string wide = utf8ToUtf16(narrow);
        return makeBody(wide);
    }
}

template <typename CharT>
BasicRefString<CharT>::BasicRefString(const BasicRefString& other) : body_(other.body_) {
    addRef();
}

template <typename CharT>
BasicRefString<CharT>::BasicRefString(BasicRefString&& other) noexcept : body_(other.body_) {
    other.body_ = emptyBody();
}

template <typename CharT>
BasicRefString<CharT>& BasicRefString<CharT>::operator=(const BasicRefString& other) {
    other.addRef();
    // Kept in a local because release() points this handle at the empty body. When a string with
    // count 1 is assigned to itself, the count goes to 2, back to 1, and the saved pointer
    // restores the text.
    Body* incoming = other.body_;
    release();
    body_ = incoming;
    return *this;
}

template <typename CharT>
BasicRefString<CharT>& BasicRefString<CharT>::operator=(BasicRefString&& other) noexcept {
    // Without this test a self-move would release the text and leave the string empty.
    if (this != &other) {
        release();
        body_ = other.body_;
        other.body_ = emptyBody();
    }
    return *this;
}

template <typename CharT>
BasicRefString<CharT>::~BasicRefString() {
    release();
}

template <typename CharT>
std::int32_t BasicRefString<CharT>::useCount() const {
    return body_ == emptyBody() ? 1 : body_->refCount;
}

template <typename CharT>
bool BasicRefString<CharT>::operator==(const BasicRefString& other) const {
    if (body_ == other.body_) return true;
    // Length and hash rule out most different texts cheaply; equal hashes prove nothing, so the
    // characters decide.
    return body_->length == other.body_->length && body_->hash == other.body_->hash && view() == other.view();
}

template <typename CharT>
bool BasicRefString<CharT>::operator==(const CharT* text) const {
    return view() == (text ? std::basic_string_view<CharT>(text) : std::basic_string_view<CharT>());
}

template <typename CharT>
BasicRefString<CharT> BasicRefString<CharT>::concat(std::basic_string_view<CharT> a,
                                                    std::basic_string_view<CharT> b) {
    // The joined text is complete before any handle changes, so both parts may point into the
    // string that operator+= is about to replace.
    std::basic_string<CharT> joined;
    joined.reserve(a.size() + b.size());
    joined.append(a);
    joined.append(b);
    return BasicRefString(std::basic_string_view<CharT>(joined));
}

template <typename CharT>
BasicRefString<CharT>& BasicRefString<CharT>::operator+=(const BasicRefString& other) {
    *this = concat(view(), other.view());
    return *this;
}

template <typename CharT>
BasicRefString<char> BasicRefString<CharT>::toNarrow(int codePageIndex) const
    requires(!std::is_same_v<CharT, char>)
{
    if constexpr (!std::is_same_v<CharT, char>) {
        const std::string narrow = narrowWithCodePage(view(), codePageIndex);
        return BasicRefString<char>(std::string_view(narrow));
    } else {
        return BasicRefString<char>(view());
    }
}

// The member definitions are visible only here, and the header declares these two instantiations
// extern; another character type would need its own line.
template class BasicRefString<char>;
template class BasicRefString<char16_t>;

}  // namespace cx
