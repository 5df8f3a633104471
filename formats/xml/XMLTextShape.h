// What the reader would build from a text, measured before it runs, so that
// a text past the depth or node limit is refused before the reader recurses
// into it or allocates its tree.
#pragma once

#include <cstddef>
#include <string_view>

struct XMLTextShape {
    bool refused = false;   // the text holds what the measure does not follow
    int deepest = 0;        // most start tags open at once
    std::size_t nodes = 0;  // elements, attributes and their holders, comments
};

XMLTextShape MeasureXMLText(std::string_view text);
