/*
 * Tests loadXmlDocument and the child readers against documents written into a scratch directory,
 * with console output captured. A failed load must print exactly two lines: the path first, then
 * the reason. In selectNode, the prefix n binds only to kConfigurationNamespace. nextChildElement
 * and readChildText share a position cursor that moves through an XmlChildList, so successive
 * calls consume children strictly in order.
 */
#include "config/xml_document.h"

#include <gtest/gtest.h>

#include "support/captured_console.h"
#include "support/scratch_files.h"

namespace corvatel {
namespace {

using testing::CapturedConsole;
using testing::ScratchDirectory;

// Held as a std::string so document() can concatenate it with string literals.
const std::string kNamespace(kConfigurationNamespace);

// A document whose root holds `content`.
std::string document(const std::string& content, const std::string& rootNamespace = kNamespace) {
  return "<?xml version=\"1.0\"?>\n<corvatel xmlns=\"" + rootNamespace + "\">" + content + "</corvatel>\n";
}

class XmlFixture : public ::testing::Test {
 protected:
  // Every call rewrites doc.xml in the same scratch directory, and the optional comes back empty
  // when loading fails.
  std::optional<XmlDocument> load(const std::string& text) { return loadXmlDocument(dir_.write("doc.xml", text)); }

  // The children of the root's first `list` element.
  XmlChildList childrenOf(const XmlDocument& doc) const { return XmlChildList(doc.selectNode("/n:corvatel/n:list")); }

  ScratchDirectory dir_;
  // Captures what loading prints, so tests can check exact lines or check that nothing was
  // printed.
  CapturedConsole console_;
};

using LoadXmlDocument = XmlFixture;

TEST_F(LoadXmlDocument, FailureNamesThePathThenGivesTheReasonOnALineOfItsOwn) {
  struct Case {
    std::string name;
    std::optional<std::string> content;  // nothing: no such file
    std::string reason;
  } cases[] = {
      {"unclosed.xml", document("<users_list drop_after=\"3\">"), "Line 2: Opening and ending tag mismatch"},
      {"empty.xml", "", "Document is empty"},
      {"two-roots.xml", document("") + "<corvatel/>", "Line 3: Extra content at the end of the document"},
      {"missing.xml", std::nullopt, "No such file or directory"},
      {"folder", std::nullopt, "Is a directory"},
  };
  // Writing a file inside folder creates the directory, so the "folder" case loads a directory
  // path.
  dir_.write("folder/inside", "");
  for (const auto& c : cases) {
    // Cases with no content are never written, so their path is built by hand and points at
    // nothing.
    const std::string path = c.content ? dir_.write(c.name, *c.content) : dir_.path() + "/" + c.name;
    // Clearing per case keeps earlier messages out of the two-line check.
    console_.clear();
    EXPECT_FALSE(loadXmlDocument(path)) << c.name;
    const auto lines = console_.lines();
    ASSERT_EQ(lines.size(), 2u) << console_.text();
    EXPECT_EQ(lines[0], "Unable to load the XML file " + path);
    // Only a substring is required, so text around the reason, such as the line prefix, is
    // allowed.
    EXPECT_NE(lines[1].find(c.reason), std::string::npos) << lines[1];
  }
}

TEST_F(LoadXmlDocument, ReadsNoExternalDefinition) {
  // An external DTD on an unreachable host, and an entity naming a local file:
  // the document loads, and neither is fetched nor read.
  const std::string secret = dir_.write("secret.txt", "top secret");
  const auto doc = load("<?xml version=\"1.0\"?>\n"
                        "<!DOCTYPE corvatel SYSTEM \"http://192.0.2.1/corvatel.dtd\" [\n"
                        "  <!ENTITY secret SYSTEM \"file://" + secret + "\">\n"
                        "]>\n"
                        "<corvatel xmlns=\"" + kNamespace + "\"><list><nick>&secret;</nick></list></corvatel>\n");
  ASSERT_TRUE(doc);
  // An empty console shows that loading neither failed nor reported anything about the DTD or the
  // entity.
  EXPECT_EQ(console_.text(), "");
  std::size_t position = 0;
  // The entity is not expanded, so nick gets none of the file's text and readChildText yields
  // nullopt.
  EXPECT_EQ(readChildText(childrenOf(*doc), position, "nick"), std::nullopt);
}

TEST_F(LoadXmlDocument, ThePrefixNFindsOnlyTheConfigurationNamespace) {
  const auto plain = load(document("<users_list/>"));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->selectNode("/n:corvatel/n:users_list"));

  // The prefix written in the document differs but the namespace is the same, so n still matches.
  const auto prefixed = load("<c:corvatel xmlns:c=\"" + kNamespace + "\"><c:users_list/></c:corvatel>");
  ASSERT_TRUE(prefixed);
  EXPECT_TRUE(prefixed->selectNode("/n:corvatel/n:users_list"));

  // A root in another namespace, or in no namespace, matches neither the root step nor the child
  // step.
  for (const std::string other : {"http://corvatel.example/corvatel11", ""}) {
    const auto foreign = load(document("<users_list/>", other));
    ASSERT_TRUE(foreign);
    EXPECT_FALSE(foreign->selectNode("/n:corvatel/n:users_list")) << other;
    EXPECT_FALSE(foreign->selectNode("/n:corvatel")) << other;
  }
}

using ChildReaders = XmlFixture;

// Whitespace-only text between elements is not counted, while comments, other text, CDATA and
// processing instructions each count as one child, even CDATA holding only a space.
TEST_F(ChildReaders, WhitespaceBetweenElementsDoesNotCountCommentsAndTextDo) {
  struct Case {
    std::string list;
    std::size_t size;
  } cases[] = {
      {"", 0},
      {"\n  <a/>\n  <b/>\n", 2},
      {"<a/><!-- note --><b/>", 3},
      {"<a/>text<b/>", 3},
      {"<a/><![CDATA[ ]]>", 2},
      {"<?pi x?><a/>", 2},
  };
  for (const auto& c : cases) {
    const auto doc = load(document("<list>" + c.list + "</list>"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(childrenOf(*doc).size(), c.size) << c.list;
  }
}

TEST_F(ChildReaders, NextChildElementTakesChildrenStrictlyInOrder) {
  struct Case {
    std::string list;
    std::vector<std::string> wanted;
    std::vector<bool> found;
  } cases[] = {
      {"<a/><b/><c/>", {"a", "b", "c"}, {true, true, true}},
      {"\n <a/>\n <!-- b follows --> <b/>\n <c/>\n", {"a", "b", "c"}, {true, true, true}},
      // A missing element also hides the next one, which meets its follower.
      {"<a/><c/>", {"a", "b", "c"}, {true, false, false}},
      {"<b/><a/><c/>", {"a", "b", "c"}, {false, false, true}},
      {"<a/>stray<b/>", {"a", "b"}, {true, false}},
      {"<A/>", {"a"}, {false}},
      {"<p:a xmlns:p=\"urn:other\"/>", {"a"}, {true}},  // only the local name counts
      {"<a/>", {"a", "b"}, {true, false}},
  };
  for (const auto& c : cases) {
    const auto doc = load(document("<list>" + c.list + "</list>"));
    ASSERT_TRUE(doc);
    const XmlChildList children = childrenOf(*doc);
    std::size_t position = 0;
    for (std::size_t i = 0; i < c.wanted.size(); ++i) {
      // Only the child at position is compared, and position advances even on a miss, so a miss
      // uses up that child. For "<b/><a/><c/>", a meets b and b meets a, and only c lines up; for
      // "<a/>", b runs past the end and gets null.
      const XmlNode node = nextChildElement(children, position, c.wanted[i]);
      EXPECT_EQ(static_cast<bool>(node), c.found[i]) << c.list << " / " << c.wanted[i];
      if (node) {
        EXPECT_EQ(node.localName(), c.wanted[i]);
      }
    }
  }
}

TEST_F(ChildReaders, ReadChildTextJoinsTextAndFailsOnAnythingElse) {
  struct Case {
    std::string element;
    std::optional<std::string> text;
  } cases[] = {
      {"<t>Ann</t>", "Ann"},
      {"<t>An<!-- x -->n</t>", "Ann"},
      {"<t> A &amp; B </t>", " A & B "},
      {"<t>&#x41;</t>", "A"},
      {"<t/>", std::nullopt},
      {"<t>   </t>", std::nullopt},
      {"<t><!-- only a comment --></t>", std::nullopt},
      {"<t>A<b/></t>", std::nullopt},
      {"<t><![CDATA[Ann]]></t>", std::nullopt},
      {"<u>Ann</u>", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto doc = load(document("<list>" + c.element + "</list>"));
    ASSERT_TRUE(doc);
    std::size_t position = 0;
    // Text nodes are joined with comments skipped and references decoded; an empty or
    // whitespace-only result, an element child, CDATA or the wrong element name gives nullopt.
    EXPECT_EQ(readChildText(childrenOf(*doc), position, "t"), c.text) << c.element;
    // Position ends at 1 even when reading fails, so exactly one child is consumed either way.
    EXPECT_EQ(position, 1u) << c.element;
  }
}

TEST_F(ChildReaders, ReadAttributeTellsAbsentFromEmpty) {
  const auto doc = load(document("<list a=\"1\" e=\"\" xmlns:p=\"urn:other\" p:n=\"2\"/>"));
  ASSERT_TRUE(doc);
  const XmlNode list = doc->selectNode("/n:corvatel/n:list");
  EXPECT_EQ(readAttribute(list, "a"), "1");
  EXPECT_EQ(readAttribute(list, "e"), "");
  EXPECT_EQ(readAttribute(list, "b"), std::nullopt);
  // Only attributes with no namespace are matched by name, so p:n does not answer to "n".
  EXPECT_EQ(readAttribute(list, "n"), std::nullopt) << "an attribute in another namespace is another attribute";
  // A null XmlNode gives nullopt rather than failing.
  EXPECT_EQ(readAttribute(XmlNode(), "a"), std::nullopt);
}

}  // namespace
}  // namespace corvatel
