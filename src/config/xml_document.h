// Reading the program's XML documents (the configuration and the user
// profile) on libxml2. Both have the root element `corvatel` in the
// configuration namespace; XPath expressions address it with the prefix `n`,
// as in "/n:corvatel/n:users_list".
//
// The readers take an element's children strictly in document order: comments
// may stand anywhere and are passed over, whitespace-only text between
// elements does not count at all, and anything else out of place makes the
// expected element count as absent.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
struct _xmlDoc;
struct _xmlXPathContext;

namespace corvatel {

// The configuration namespace, bound to the prefix `n` in every XPath selection.
inline constexpr std::string_view kConfigurationNamespace = "http://corvatel.example/corvatel10";

// A node of a loaded document, or none. Valid while its document lives.
class XmlNode {
 public:
  XmlNode() = default;
  explicit XmlNode(const _xmlNode* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  bool isElement() const;
  bool isComment() const;
  // The element's name without its namespace prefix; empty for other nodes.
  std::string localName() const;
  const _xmlNode* raw() const { return node_; }

 private:
  const _xmlNode* node_ = nullptr;
};

// The children of an element as the readers count them: every child node
// except whitespace-only text, comments included.
class XmlChildList {
 public:
  explicit XmlChildList(const XmlNode& parent);
  std::size_t size() const { return nodes_.size(); }
  XmlNode at(std::size_t index) const { return index < nodes_.size() ? nodes_[index] : XmlNode(); }

 private:
  std::vector<XmlNode> nodes_;
};

class XmlDocument {
 public:
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  ~XmlDocument();

  // The first node the XPath expression selects, or none.
  XmlNode selectNode(std::string_view xpath) const;

 private:
  friend std::optional<XmlDocument> loadXmlDocument(const std::string& path);
  struct DocumentDeleter {
    void operator()(_xmlDoc* document) const;
  };
  struct ContextDeleter {
    void operator()(_xmlXPathContext* context) const;
  };
  XmlDocument(std::unique_ptr<_xmlDoc, DocumentDeleter> document,
              std::unique_ptr<_xmlXPathContext, ContextDeleter> context);

  std::unique_ptr<_xmlDoc, DocumentDeleter> document_;
  std::unique_ptr<_xmlXPathContext, ContextDeleter> context_;
};

// Loads and parses the document at `path`, never touching the network (no
// external definition is fetched or read). On failure prints "Unable to load
// the XML file %ls" with the path and then, when the parser gave one, its
// reason as a line of its own, and returns nothing.
std::optional<XmlDocument> loadXmlDocument(const std::string& path);

// The sequential child reader: takes the child at `position`, passing over
// comments, and advances `position` past it. Returns the child when it is an
// element whose local name equals `name` exactly (case-sensitive), otherwise
// none; the position stays advanced either way.
XmlNode nextChildElement(const XmlChildList& children, std::size_t& position, std::string_view name);

// nextChildElement, then the element's text: its text children joined in
// order, comments passed over. Nothing when the element is not in its place,
// holds anything else (a nested element, a CDATA section, ...) or has no text.
std::optional<std::string> readChildText(const XmlChildList& children, std::size_t& position,
                                         std::string_view name);

// The value of the node's attribute `name` (an attribute without namespace),
// possibly empty; nothing when it has none.
std::optional<std::string> readAttribute(const XmlNode& node, std::string_view name);

}  // namespace corvatel
