#include "config/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/output.h"

namespace corvatel {
namespace {

const xmlChar* xmlText(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
std::string fromXml(const xmlChar* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Text nodes that hold only white space between elements are layout, not
// content: they are left out of every count and every read.
bool isWhitespaceText(const xmlNode* node) {
  if (node->type != XML_TEXT_NODE) return false;
  for (const xmlChar* c = node->content; c && *c; ++c) {
    if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
  }
  return true;
}

void ensureParserReady() {
  // libxml2 sets up its global tables once; doing it before the first parse
  // keeps that out of any later concurrent use.
  static const bool ready = [] {
    xmlInitParser();
    return true;
  }();
  (void)ready;
}

// Collects what the parser reports while one document loads, instead of
// letting libxml2 write it to standard error. Reports that come without a
// parser context (a file that is a directory, for example) arrive only here.
class ErrorCollector {
 public:
  ErrorCollector() : previous_(xmlStructuredError), previousContext_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(this, &ErrorCollector::collect);
  }
  ~ErrorCollector() { xmlSetStructuredErrorFunc(previousContext_, previous_); }
  ErrorCollector(const ErrorCollector&) = delete;
  ErrorCollector& operator=(const ErrorCollector&) = delete;

  // The first error, else the first warning, else what the parser kept last.
  std::string reason(const xmlError* last) const {
    if (!firstError_.empty()) return firstError_;
    if (!firstWarning_.empty()) return firstWarning_;
    return describe(last);
  }

 private:
  static void collect(void* self, xmlError* error) {
    auto* collector = static_cast<ErrorCollector*>(self);
    std::string& slot = error->level == XML_ERR_WARNING ? collector->firstWarning_ : collector->firstError_;
    if (slot.empty()) slot = describe(error);
  }

  // One line: the message and, when known, where it was found.
  static std::string describe(const xmlError* error) {
    if (!error || !error->message) return {};
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
    if (message.empty() || error->line <= 0) return message;
    return format("Line %d: %ls", error->line, message);
  }

  xmlStructuredErrorFunc previous_;
  void* previousContext_;
  std::string firstError_;
  std::string firstWarning_;
};

struct ParserContextDeleter {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

void reportLoadFailure(const std::string& path, const std::string& reason) {
  printLine("Unable to load the XML file %ls", path);
  if (!reason.empty()) printLine("%ls", reason);
}

// Selection errors would otherwise go to standard error.
void ignoreXPathError(void*, xmlError*) {}

}  // namespace

bool XmlNode::isElement() const { return node_ && node_->type == XML_ELEMENT_NODE; }
bool XmlNode::isComment() const { return node_ && node_->type == XML_COMMENT_NODE; }
std::string XmlNode::localName() const { return isElement() ? fromXml(node_->name) : std::string(); }

XmlChildList::XmlChildList(const XmlNode& parent) {
  if (!parent) return;
  for (const xmlNode* child = parent.raw()->children; child; child = child->next) {
    if (!isWhitespaceText(child)) nodes_.emplace_back(child);
  }
}

void XmlDocument::DocumentDeleter::operator()(_xmlDoc* document) const { xmlFreeDoc(document); }
void XmlDocument::ContextDeleter::operator()(_xmlXPathContext* context) const { xmlXPathFreeContext(context); }

XmlDocument::XmlDocument(std::unique_ptr<_xmlDoc, DocumentDeleter> document,
                         std::unique_ptr<_xmlXPathContext, ContextDeleter> context)
    : document_(std::move(document)), context_(std::move(context)) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() {
  // The context refers to the document: release it first.
  context_.reset();
  document_.reset();
}

XmlNode XmlDocument::selectNode(std::string_view xpath) const {
  if (!context_) return {};
  const std::string expression(xpath);
  xmlXPathObject* result = xmlXPathEvalExpression(xmlText(expression.c_str()), context_.get());
  XmlNode node;
  if (result && result->type == XPATH_NODESET && result->nodesetval && result->nodesetval->nodeNr > 0) {
    node = XmlNode(result->nodesetval->nodeTab[0]);
  }
  xmlXPathFreeObject(result);
  return node;
}

std::optional<XmlDocument> loadXmlDocument(const std::string& path) {
  // A file that cannot be opened gets the system's reason, which says more
  // than the parser's "failed to load external entity".
  if (::access(path.c_str(), R_OK) != 0) {
    reportLoadFailure(path, std::strerror(errno));
    return std::nullopt;
  }
  ensureParserReady();
  const ErrorCollector errors;
  std::unique_ptr<xmlParserCtxt, ParserContextDeleter> parser(xmlNewParserCtxt());
  if (!parser) return std::nullopt;
  // No network access, and no external definition (DTD or entity) is loaded:
  // a document cannot make the program read other files or hosts. Errors are
  // collected instead of being written to standard error.
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<_xmlDoc, XmlDocument::DocumentDeleter> document(
      xmlCtxtReadFile(parser.get(), path.c_str(), nullptr, kOptions));
  if (!document || !xmlDocGetRootElement(document.get())) {
    reportLoadFailure(path, errors.reason(xmlCtxtGetLastError(parser.get())));
    return std::nullopt;
  }
  std::unique_ptr<_xmlXPathContext, XmlDocument::ContextDeleter> context(xmlXPathNewContext(document.get()));
  if (context) {
    context->error = ignoreXPathError;
    const std::string uri(kConfigurationNamespace);
    // Without the binding every prefixed selection simply finds nothing.
    if (xmlXPathRegisterNs(context.get(), xmlText("n"), xmlText(uri.c_str())) != 0) context.reset();
  }
  return XmlDocument(std::move(document), std::move(context));
}

XmlNode nextChildElement(const XmlChildList& children, std::size_t& position, std::string_view name) {
  for (;;) {
    const XmlNode child = children.at(position);
    if (!child) return {};
    ++position;
    if (child.isComment()) continue;
    if (child.isElement() && child.localName() == name) return child;
    return {};
  }
}

std::optional<std::string> readChildText(const XmlChildList& children, std::size_t& position,
                                         std::string_view name) {
  const XmlNode element = nextChildElement(children, position, name);
  if (!element) return std::nullopt;
  const XmlChildList content(element);
  std::string text;
  bool hasText = false;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const _xmlNode* node = content.at(i).raw();
    if (node->type == XML_COMMENT_NODE) continue;
    if (node->type != XML_TEXT_NODE) return std::nullopt;
    text += fromXml(node->content);
    hasText = true;
  }
  if (!hasText) return std::nullopt;
  return text;
}

std::optional<std::string> readAttribute(const XmlNode& node, std::string_view name) {
  if (!node.isElement()) return std::nullopt;
  const std::string attributeName(name);
  xmlChar* value = xmlGetNoNsProp(node.raw(), xmlText(attributeName.c_str()));
  if (!value) return std::nullopt;
  std::string result = fromXml(value);
  xmlFree(value);
  return result;
}

}  // namespace corvatel
