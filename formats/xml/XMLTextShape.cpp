#include "formats/xml/XMLTextShape.h"

#include <cstring>
#include <string>

// What the reader would build from a text, counted before it runs: how deep
// start tags nest (the reader recurses once per level) and how many tree nodes
// the elements, their attributes and the comments make (each costs a few
// hundred bytes in the tree). It reads no names or values: it tells tags apart
// from comments, CDATA sections and processing instructions, skipping each as
// the reader does, and steps over quoted attribute values. Any other "<!"
// (a document type declaration, whose brackets the reader skips by rules of
// its own) makes the text refused: manifests have none.
XMLTextShape MeasureXMLText(std::string_view text) {
    const std::size_t size = text.size();
    std::size_t i = 0;
    auto skipPast = [&](const char* terminator) {
        std::size_t found = text.find(terminator, i);
        i = found == std::string::npos ? size : found + std::strlen(terminator);
    };
    XMLTextShape shape;
    int depth = 0;
    while (i < size) {
        std::size_t open = text.find('<', i);
        if (open == std::string::npos) break;
        i = open + 1;
        if (text.compare(i, 3, "!--") == 0) {
            skipPast("-->");
            ++shape.nodes;
            continue;
        }
        if (text.compare(i, 8, "![CDATA[") == 0) {
            skipPast("]]>");
            continue;
        }
        if (i < size && text[i] == '?') {
            skipPast("?>");
            continue;
        }
        if (i < size && text[i] == '!') {
            shape.refused = true;
            return shape;
        }
        bool closing = i < size && text[i] == '/';
        bool selfClosing = false;
        std::size_t attributes = 0;
        char quote = 0;
        for (; i < size; ++i) {
            char c = text[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                ++attributes;
            } else if (c == '>') {
                selfClosing = text[i - 1] == '/';
                ++i;
                break;
            }
        }
        if (closing) {
            if (depth > 0) --depth;
            continue;
        }
        // The element, and its attributes under one attribute node.
        shape.nodes += 1 + (attributes > 0 ? attributes + 1 : 0);
        if (!selfClosing && ++depth > shape.deepest) shape.deepest = depth;
    }
    return shape;
}
