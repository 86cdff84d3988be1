/*
 * Builds a tree of CXmlElement values from one XML document through expat's callbacks.
 * ParseXmlDocument checks the byte limit, creates a parser and registers the handlers with a
 * CBuilder as their user data, then parses the whole input in one call. OnStart, OnText and OnEnd
 * grow the tree along the builder's path of open elements. Any handler that meets a limit or a
 * document type declaration sets the builder's refused flag and stops the parser. A refused or
 * unfinished parse yields nothing, so a partly built tree is never returned.
 */
#include "discovery/XmlDocument.h"

#include "base/AsciiText.h"

#include <expat.h>
#include <memory>

std::optional<std::string> CXmlElement::Attribute(std::string_view attribute) const
{
    // A linear scan: when a name occurs more than once, the first value is returned.
    for (const auto& [key, value] : attributes) {
        if (key == attribute)
            return value;
    }
    return std::nullopt;
}

std::vector<const CXmlElement*> CXmlElement::Children(std::string_view child) const
{
    // The pointers point into this element's children vector and stay valid only while that vector
    // is not changed.
    std::vector<const CXmlElement*> found;
    for (const CXmlElement& element : children) {
        if (element.name == child)
            found.push_back(&element);
    }
    return found;
}

std::string CXmlElement::ChildText(std::string_view child) const
{
    for (const CXmlElement& element : children) {
        if (element.name == child)
            return TrimWhiteSpace(element.text);
    }
    return std::string();
}

namespace {

// What the parser's handlers build, on the parsing thread.
struct CBuilder
{
    XML_Parser parser = nullptr;
    const SXmlLimits& limits;
    std::optional<CXmlElement> root;
    // Only the last child of each open element is ever open. Growing a children vector therefore
    // moves only closed siblings, never an element this path points to.
    std::vector<CXmlElement*> open; // the path from the root to the element being read
    std::size_t elements = 0;
    bool refused = false;

    void Refuse()
    {
        refused = true;
        // XML_StopParser with XML_FALSE makes the running XML_Parse return an error. The flag
        // makes any later handler call do nothing.
        XML_StopParser(parser, XML_FALSE);
    }
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* builder = static_cast<CBuilder*>(data);
    if (builder->refused)
        return;
    // With the default limits, the 2001st element refuses the document. So does an element that
    // would open a 17th level of nesting, with 16 already open.
    if (++builder->elements > builder->limits.maxElements ||
        builder->open.size() >= builder->limits.maxDepth) {
        builder->Refuse();
        return;
    }
    CXmlElement element;
    element.name = name;
    // expat passes attributes as a null-terminated array of name and value pairs.
    for (const XML_Char** at = attributes; at[0] != nullptr && at[1] != nullptr; at += 2)
        element.attributes.emplace_back(at[0], at[1]);
    if (builder->open.empty()) {
        builder->root = std::move(element);
        builder->open.push_back(&*builder->root);
        return;
    }
    std::vector<CXmlElement>& siblings = builder->open.back()->children;
    siblings.push_back(std::move(element));
    builder->open.push_back(&siblings.back());
}

void OnEnd(void* data, const XML_Char*)
{
    auto* builder = static_cast<CBuilder*>(data);
    // After a refusal the path is left as it is, since the result is discarded anyway.
    if (!builder->refused && !builder->open.empty())
        builder->open.pop_back();
}

void OnText(void* data, const XML_Char* text, int length)
{
    auto* builder = static_cast<CBuilder*>(data);
    if (builder->refused || builder->open.empty() || length <= 0)
        return;
    std::string& kept = builder->open.back()->text;
    // The limit is on the element's whole text, because expat may deliver one run of text in
    // several pieces. With 4096 bytes allowed, pieces of 4000 and 100 bytes refuse on the second.
    if (kept.size() + static_cast<std::size_t>(length) > builder->limits.maxTextBytes) {
        builder->Refuse();
        return;
    }
    kept.append(text, static_cast<std::size_t>(length));
}

// A document type declaration is where entities would be declared, and an
// external subset fetched: none is taken.
void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<CBuilder*>(data)->Refuse();
}

void OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*)
{
    static_cast<CBuilder*>(data)->Refuse();
}

// An entity that is neither one of XML's five nor declared; expat would pass
// it as text here when a document declared it could not read it.
void OnSkippedEntity(void* data, const XML_Char*, int)
{
    static_cast<CBuilder*>(data)->Refuse();
}

struct CParserDeleter
{
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

std::optional<CXmlElement> ParseXmlDocument(std::string_view bytes, const SXmlLimits& limits)
{
    // Checked first. The size is later passed to XML_Parse as an int, so maxBytes must stay within
    // int range.
    if (bytes.size() > limits.maxBytes)
        return std::nullopt;
    const std::unique_ptr<XML_ParserStruct, CParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser)
        return std::nullopt;
    CBuilder builder{parser.get(), limits, {}, {}, 0, false};
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(parser.get(), &OnText);
    XML_SetStartDoctypeDeclHandler(parser.get(), &OnDoctype);
    XML_SetEntityDeclHandler(parser.get(), &OnEntityDeclaration);
    XML_SetSkippedEntityHandler(parser.get(), &OnSkippedEntity);
    // No parameter entities and no external entity is ever parsed or read.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    const XML_Status status =
        XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
    // Each of these conditions alone means the tree is missing or incomplete.
    if (status != XML_STATUS_OK || builder.refused || !builder.root || !builder.open.empty())
        return std::nullopt;
    return std::move(builder.root);
}
