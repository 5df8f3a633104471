/*
 * Runs the parser of Boost's property-tree reader directly on a text, counts what it built and
 * sets those counts against MeasureXMLText's shape of the same text. ReadWithParser parses a copy
 * and either records the offset where parsing stopped or walks the built nodes with an explicit
 * stack. CompareMeasureWithParser uses it to compare, in order, the verdict, the stopping offset
 * for malformed texts, and the counts and depth for whole ones, reporting the first mismatch.
 * ViewOfTree walks a loaded ptree the same stack-based way for its node count and depths.
 */
#include "tests/formats/fuzz/XmlReaderView.h"

#include <algorithm>
#include <boost/property_tree/detail/rapidxml.hpp>
#include <sstream>
#include <utility>
#include <vector>

#include "formats/xml/XMLTextShape.h"

namespace fuzztargets {

namespace {

namespace parser = boost::property_tree::detail::rapidxml;

// The flags the property-tree reader passes when whitespace is trimmed and
// comments are kept, as the load asks.
constexpr int kReaderFlags =
    parser::parse_normalize_whitespace | parser::parse_trim_whitespace | parser::parse_comment_nodes;

}  // namespace

XmlReaderView ReadWithParser(std::string_view text) {
    XmlReaderView view;
    // The parser works on a writable, NUL-terminated buffer, which a string_view does not provide;
    // a NUL inside the text therefore ends the parse there, as the measure must match.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    parser::xml_document<char> document;
    try {
        document.parse<kReaderFlags>(buffer.data());
    } catch (const parser::parse_error& error) {
        // `where` points into the buffer, so subtracting its start gives a byte offset in the
        // text, the same unit as the measure's stoppedAt.
        view.stoppedAt = static_cast<std::size_t>(error.where<char>() - buffer.data());
        return view;
    }
    view.parsed = true;
    // An explicit stack of (node, level) pairs instead of recursion, so the count itself cannot
    // overflow the stack; visiting order is irrelevant because only sums and maxima are kept.
    std::vector<std::pair<parser::xml_node<char>*, int>> pending;
    // Top-level nodes sit at level 1, matching the measure's numbering.
    for (auto* node = document.first_node(); node != nullptr; node = node->next_sibling()) pending.push_back({node, 1});
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        switch (node->type()) {
            case parser::node_element: {
                ++view.elements;
                view.deepestElement = std::max(view.deepestElement, level);
                // Any child node, whether element, text or comment, makes this a holder: such an
                // element must have been opened, not closed on itself.
                if (node->first_node() != nullptr) view.deepestHolder = std::max(view.deepestHolder, level);
                // Counted once per element with at least one attribute, however many it has.
                if (node->first_attribute() != nullptr) ++view.attributeHolders;
                for (auto* a = node->first_attribute(); a != nullptr; a = a->next_attribute()) ++view.attributes;
                for (auto* child = node->first_node(); child != nullptr; child = child->next_sibling()) {
                    pending.push_back({child, level + 1});
                }
                break;
            }
            case parser::node_data:
            case parser::node_cdata: ++view.texts; break;
            case parser::node_comment: ++view.comments; break;
            // Nodes of any other type add to no count.
            default: break;
        }
    }
    return view;
}

std::string CompareMeasureWithParser(std::string_view text) {
    XMLTextShape shape = MeasureXMLText(text);
    // A declaration is refused whatever the parser makes of it.
    if (shape.verdict == XMLTextVerdict::Declaration) return "";
    XmlReaderView view = ReadWithParser(text);
    std::ostringstream difference;
    bool whole = shape.verdict == XMLTextVerdict::Whole;
    if (whole != view.parsed) {
        difference << "measure " << (whole ? "whole" : "malformed") << ", parser "
                   << (view.parsed ? "parsed" : "threw");
    } else if (!whole) {
        // A malformed verdict without a stopping place (npos) is not compared by offset.
        if (shape.stoppedAt != std::string_view::npos && shape.stoppedAt != view.stoppedAt) {
            difference << "stops at " << shape.stoppedAt << ", parser at " << view.stoppedAt;
        }
    } else {
        auto field = [&](const char* name, std::size_t measured, std::size_t built) {
            // The tellp check keeps only the first mismatch, so the message names a single field.
            if (measured != built && difference.tellp() == 0) {
                difference << name << ": measure " << measured << ", parser " << built;
            }
        };
        field("elements", shape.elements, view.elements);
        field("attributes", shape.attributes, view.attributes);
        field("attribute holders", shape.attributeHolders, view.attributeHolders);
        field("comments", shape.comments, view.comments);
        field("texts", shape.texts, view.texts);
        field("deepest element", static_cast<std::size_t>(shape.deepestElement),
              static_cast<std::size_t>(view.deepestElement));
        // An element holding a node was opened; one that holds none may
        // have been opened or closed itself.
        if (difference.tellp() == 0 &&
            (shape.deepestOpen < view.deepestHolder || shape.deepestOpen > shape.deepestElement)) {
            // For example, in "<r><a/></r>" the parser holds at 1 and the deepest element is 2, so
            // a measured deepest open of 1 or 2 is accepted.
            difference << "deepest open: measure " << shape.deepestOpen << ", parser holds at " << view.deepestHolder;
        }
    }
    return difference.str();
}

XmlTreeView ViewOfTree(const boost::property_tree::ptree& root) {
    XmlTreeView view;
    // The root itself is level 0, so its children are elements at level 1.
    std::vector<std::pair<const boost::property_tree::ptree*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        for (const auto& [key, child] : *node) {
            ++view.nodes;
            if (key == "<xmlattr>") {
                // The attribute holder counts as one node plus one per attribute: "<r a='1'
                // b='2'/>" gives r, the holder and two attributes, 4 in all.
                view.nodes += child.size();
                continue;
            }
            // A comment counts as a node but adds no depth and is not walked.
            if (key == "<xmlcomment>") continue;
            view.deepestElement = std::max(view.deepestElement, level + 1);
            // A comment child also makes an element filled; only the attribute holder does not.
            bool filled = !child.data().empty() || std::any_of(child.begin(), child.end(), [](const auto& item) {
                return item.first != "<xmlattr>";
            });
            if (filled) view.deepestFilled = std::max(view.deepestFilled, level + 1);
            pending.push_back({&child, level + 1});
        }
    }
    return view;
}

}  // namespace fuzztargets
