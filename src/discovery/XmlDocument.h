#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One element of a parsed XML document: its name, attributes, the text
// directly inside it (its pieces joined) and its child elements, in order.
struct CXmlElement
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<CXmlElement> children;

    // The value of the attribute `attribute`, or nothing.
    std::optional<std::string> Attribute(std::string_view attribute) const;
    // The children named `child`, in document order.
    std::vector<const CXmlElement*> Children(std::string_view child) const;
    // The text of the first child named `child`, trimmed; empty when none.
    std::string ChildText(std::string_view child) const;
};

// How much of a document is taken before it is refused as a whole.
struct SXmlLimits
{
    std::size_t maxBytes = 64 * 1024;
    std::size_t maxDepth = 16;
    std::size_t maxElements = 2000;
    std::size_t maxTextBytes = 4096; // per element
};

// Parses `bytes` as an XML document that comes from outside and is trusted
// in nothing: a document type declaration of any kind is refused (so no
// entity is ever declared, expanded or fetched: only the five of XML itself
// and character references count), as is anything past a limit, and
// anything that is not well-formed XML. Nothing is ever read from elsewhere.
// The root element, or nothing.
std::optional<CXmlElement> ParseXmlDocument(std::string_view bytes, const SXmlLimits& limits = {});
