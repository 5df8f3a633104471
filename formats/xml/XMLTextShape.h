// What the reader would build from a text, measured before it runs, so that
// a text past the depth or node limit is refused before the reader recurses
// into it or allocates its tree.
//
// The reader is Boost's property-tree XML reader over the parser it bundles,
// with whitespace trimmed and comments kept. The measure walks the text by
// that parser's own rules and character tables, in a loop instead of the
// parser's recursion: the same name characters, comments found only after
// "<!--", processing instructions only after "<?", CDATA sections, quoted
// attribute values and character references, and the same places where the
// parser gives up. So it sees every tag the reader would see, and no text can
// hide a tag from it. A document type declaration, or any other "<!" that is
// neither a comment nor CDATA, is not followed (the parser skips it by
// bracket rules of its own); such a text is refused.
#pragma once

#include <cstddef>
#include <string_view>

enum class XMLTextVerdict {
    Whole,        // the reader would read the text to its end
    Malformed,    // the reader would stop with an error at `stoppedAt`
    Declaration,  // a "<!" the measure does not follow: refused whatever the reader would do
};

struct XMLTextShape {
    XMLTextVerdict verdict = XMLTextVerdict::Whole;
    // Where the reader stops on a malformed text (or at the declaration);
    // npos for a character reference past U+10FFFF, whose error the parser
    // reports at a place of its own.
    std::size_t stoppedAt = std::string_view::npos;
    int deepestOpen = 0;     // most elements open at once: the reader recurses once for each
    int deepestElement = 0;  // the level of the deepest element (the root's is 1), empty ones included
    std::size_t elements = 0;
    std::size_t attributes = 0;
    std::size_t attributeHolders = 0;  // elements with attributes: the tree keeps them under one node
    std::size_t comments = 0;
    std::size_t texts = 0;  // runs of character data and CDATA sections: the parser makes a node of each

    // Every node the reader builds: the tree's (elements, attribute holders,
    // attributes, comments) and the parser's text nodes.
    std::size_t Nodes() const { return elements + attributeHolders + attributes + comments + texts; }
};

// Measures the text to its end, or to the point where the reader would stop.
// A NUL byte ends the text, as it ends the reader's.
XMLTextShape MeasureXMLText(std::string_view text);
