#include "formats/xml/XMLTextShape.h"

#include <algorithm>
#include <boost/property_tree/detail/rapidxml.hpp>

namespace {

// The parser's own character classes.
using Tables = boost::property_tree::detail::rapidxml::internal::lookup_tables<0>;

class TextWalk {
public:
    explicit TextWalk(std::string_view text) : m_text(text) {}

    XMLTextShape Run();

private:
    // The byte at `at`, 0 past the end: the parser reads a NUL-terminated copy.
    unsigned char At(std::size_t at) const { return at < m_text.size() ? static_cast<unsigned char>(m_text[at]) : 0; }
    bool Is(std::size_t at, std::string_view word) const {
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (At(at + k) != static_cast<unsigned char>(word[k])) return false;
        }
        return true;
    }
    static bool Space(unsigned char c) { return Tables::lookup_whitespace[c] != 0; }
    static bool NameCharacter(unsigned char c) { return Tables::lookup_node_name[c] != 0; }
    static bool AttributeNameCharacter(unsigned char c) { return Tables::lookup_attribute_name[c] != 0; }
    void SkipSpace() {
        while (Space(At(m_at))) ++m_at;
    }
    bool Stop(XMLTextVerdict verdict, std::size_t at) {
        m_shape.verdict = verdict;
        m_shape.stoppedAt = at;
        return false;
    }
    // Moves past the next `terminator`; false at a NUL or the end first.
    bool SkipPast(std::string_view terminator);
    // Character data up to '<', or an attribute value up to its quote.
    bool Characters(unsigned char quote);
    bool CharacterReference();
    // What follows a '<' that is not a closing tag.
    bool Node();
    bool Element();
    bool ClosingTag();

    std::string_view m_text;
    std::size_t m_at = 0;
    int m_depth = 0;  // elements open around m_at
    XMLTextShape m_shape;
};

XMLTextShape TextWalk::Run() {
    if (Is(0, "\xEF\xBB\xBF")) m_at = 3;
    for (;;) {
        SkipSpace();
        unsigned char c = At(m_at);
        if (m_depth == 0) {
            // Between top-level nodes only markup may follow.
            if (c == 0) break;
            if (c != '<') {
                Stop(XMLTextVerdict::Malformed, m_at);
                break;
            }
            ++m_at;
            if (!Node()) break;
        } else if (c == '<' && At(m_at + 1) == '/') {
            if (!ClosingTag()) break;
        } else if (c == '<') {
            ++m_at;
            if (!Node()) break;
        } else if (c == 0) {
            Stop(XMLTextVerdict::Malformed, m_at);
            break;
        } else {
            // A text node runs to the next '<'.
            ++m_shape.texts;
            if (!Characters('<')) break;
        }
    }
    return m_shape;
}

bool TextWalk::SkipPast(std::string_view terminator) {
    while (!Is(m_at, terminator)) {
        if (At(m_at) == 0) return Stop(XMLTextVerdict::Malformed, m_at);
        ++m_at;
    }
    m_at += terminator.size();
    return true;
}

bool TextWalk::Node() {
    unsigned char c = At(m_at);
    if (c == '?') {
        // An XML declaration or a processing instruction: the reader keeps
        // neither and skips both to the first "?>" after the "<?".
        ++m_at;
        return SkipPast("?>");
    }
    if (c == '!') {
        if (Is(m_at + 1, "--")) {
            m_at += 3;
            ++m_shape.comments;
            return SkipPast("-->");
        }
        if (Is(m_at + 1, "[CDATA[")) {
            m_at += 8;
            ++m_shape.texts;
            return SkipPast("]]>");
        }
        return Stop(XMLTextVerdict::Declaration, m_at);
    }
    return Element();
}

bool TextWalk::Element() {
    int level = m_depth + 1;
    ++m_shape.elements;
    m_shape.deepestElement = std::max(m_shape.deepestElement, level);
    std::size_t name = m_at;
    while (NameCharacter(At(m_at))) ++m_at;
    if (m_at == name) return Stop(XMLTextVerdict::Malformed, m_at);
    SkipSpace();
    std::size_t attributes = 0;
    while (AttributeNameCharacter(At(m_at))) {
        while (AttributeNameCharacter(At(m_at))) ++m_at;
        ++attributes;
        SkipSpace();
        if (At(m_at) != '=') return Stop(XMLTextVerdict::Malformed, m_at);
        ++m_at;
        SkipSpace();
        unsigned char quote = At(m_at);
        if (quote != '\'' && quote != '"') return Stop(XMLTextVerdict::Malformed, m_at);
        ++m_at;
        if (!Characters(quote)) return false;
        if (At(m_at) != quote) return Stop(XMLTextVerdict::Malformed, m_at);
        ++m_at;
        SkipSpace();
    }
    m_shape.attributes += attributes;
    if (attributes > 0) ++m_shape.attributeHolders;
    if (At(m_at) == '>') {
        // The reader goes on into the element's contents.
        ++m_at;
        m_depth = level;
        m_shape.deepestOpen = std::max(m_shape.deepestOpen, level);
        return true;
    }
    if (At(m_at) == '/' && At(m_at + 1) == '>') {
        m_at += 2;
        return true;
    }
    return Stop(XMLTextVerdict::Malformed, At(m_at) == '/' ? m_at + 1 : m_at);
}

bool TextWalk::ClosingTag() {
    // The reader does not compare the closing name with the opening one.
    m_at += 2;
    while (NameCharacter(At(m_at))) ++m_at;
    SkipSpace();
    if (At(m_at) != '>') return Stop(XMLTextVerdict::Malformed, m_at);
    ++m_at;
    --m_depth;
    return true;
}

bool TextWalk::Characters(unsigned char quote) {
    for (unsigned char c = At(m_at); c != 0 && c != quote; c = At(m_at)) {
        if (c == '&') {
            if (!CharacterReference()) return false;
        } else {
            ++m_at;
        }
    }
    return true;
}

bool TextWalk::CharacterReference() {
    // Named references the parser knows; any other '&' is taken as it is.
    for (std::string_view named : {"&amp;", "&apos;", "&quot;", "&gt;", "&lt;"}) {
        if (Is(m_at, named)) {
            m_at += named.size();
            return true;
        }
    }
    if (At(m_at + 1) != '#') {
        ++m_at;
        return true;
    }
    bool hex = At(m_at + 2) == 'x';
    m_at += hex ? 3 : 2;
    // The parser's digit table serves both bases, and its code wraps as an
    // unsigned long does.
    unsigned long code = 0;
    for (unsigned char digit = Tables::lookup_digits[At(m_at)]; digit != 0xFF;
         digit = Tables::lookup_digits[At(m_at)]) {
        code = code * (hex ? 16 : 10) + digit;
        ++m_at;
    }
    if (code >= 0x110000) return Stop(XMLTextVerdict::Malformed, std::string_view::npos);
    if (At(m_at) != ';') return Stop(XMLTextVerdict::Malformed, m_at);
    ++m_at;
    return true;
}

}  // namespace

XMLTextShape MeasureXMLText(std::string_view text) { return TextWalk(text).Run(); }
