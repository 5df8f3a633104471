// The reader's own view of a text, to hold the load's pre-measure
// (MeasureXMLText) against: the parser of Boost's property-tree reader run
// directly with the reader's flags, and the nodes it built counted.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace fuzztargets {

struct XmlReaderView {
    bool parsed = false;
    std::size_t stoppedAt = 0;  // where the parser gave up, when it did
    std::size_t elements = 0;
    std::size_t attributes = 0;
    std::size_t attributeHolders = 0;
    std::size_t comments = 0;
    std::size_t texts = 0;
    int deepestElement = 0;
    int deepestHolder = 0;  // the deepest element holding a node: one the parser opened
};

// Runs the parser on the text. It recurses once per open element: only for
// texts whose measure keeps the depth small.
XmlReaderView ReadWithParser(std::string_view text);

// The first difference between the measure of the text and the parser's
// view of it, or "" when they agree: the same verdict and stopping place,
// and for a whole text the same counts and deepest element.
std::string CompareMeasureWithParser(std::string_view text);

// The nodes under the root of a loaded tree, and the deepest element level
// with and without the empty elements (an empty one may close itself one
// level below the deepest open element).
struct XmlTreeView {
    std::size_t nodes = 0;
    int deepestElement = 0;
    int deepestFilled = 0;
};
XmlTreeView ViewOfTree(const boost::property_tree::ptree& root);

}  // namespace fuzztargets
