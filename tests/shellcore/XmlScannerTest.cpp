/*
 * Tests the XML scanner and the list built on it: a subclass of the list records each row and
 * content event as a short string, so each case compares the events of one scan with an expected
 * sequence. The cases cover references, character data, skipped markup, attribute lookup,
 * unbalanced and cut-off markup that raise EXmlParserError with ErrorCount 1, the encoding chosen
 * from the declaration or a byte order mark, refused sorting, and inputs of deep nesting or random
 * bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shell/core/HqXMLParser.h"

namespace orvex {
namespace {

// Records what the list hands on: "S:name{a=1}" for a start tag, "E:" for an
// empty tag, "C:" for content and character data.
class TRecordingList : public THqXmlList {
 public:
  std::vector<std::string> Events;

 protected:
  // Attributes are joined in document order as name=value separated by commas; a tag with none
  // records "{}", and a bare attribute records an empty value.
  void HandleRow(const std::string& name, const TXmlAttributes& attributes, bool empty) override {
    std::string e = (empty ? "E:" : "S:") + name + "{";
    for (int i = 0; i < attributes.Count(); ++i)
      e += (i ? "," : "") + std::string(attributes.Name(i)) + "=" + std::string(attributes.ValueAt(i));
    Events.push_back(e + "}");
  }
  // Receives text already resolved, trimmed and folded; per the cases, blank content produces no
  // call and a comment splits content into two calls.
  void HandleContent(const std::string& text) override { Events.push_back("C:" + text); }
};

// A fresh list per call keeps the events of separate cases apart.
std::vector<std::string> ScanText(const std::string& text) {
  TRecordingList list;
  list.SetText(text);
  list.Scan();
  return list.Events;
}

using V = std::vector<std::string>;

struct TScanCase {
  const char* Name;
  std::string Text;
  V Expected;
};

// Each case passes its name to the failure message, so a mismatch shows which rule broke.
TEST(XmlScanner, ReportsTagsContentAndAttributesAsTheReaderNeedsThem) {
  const TScanCase cases[] = {
      {"rows without a root", "<row type=\"0\" patid=\"1\"/>\r\n<row type=\"6\" note='a &amp; b'/>\r\n",
       V{"E:row{type=0,patid=1}", "E:row{type=6,note=a & b}"}},
      {"content trimmed and folded", "<note>  line one\r\n\t line   two  </note>",
       V{"S:note{}", "C:line one line two"}},
      {"references resolved", "<t>&#65;&#x42;&lt;&gt;&quot;&apos;&amp;&#xE6;&#248;</t>", V{"S:t{}", "C:AB<>\"'&æø"}},
      {"references in attributes", "<r v=\"&lt;140/90&gt; &quot;fin&quot; &#229;\"/>", V{"E:r{v=<140/90> \"fin\" å}"}},
      {"unknown references kept", "<t>&bogus; &#0; &#xD800; &#1114112; AT&T</t>",
       V{"S:t{}", "C:&bogus; &#0; &#xD800; &#1114112; AT&T"}},
      {"character data as it stands", "<t><![CDATA[  a  <b>&amp;\r\n c ]]></t>", V{"S:t{}", "C:  a  <b>&amp;\r\n c "}},
      {"declaration, doctype, comment and instruction skipped",
       "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"v>]\"> <!-- ] > -->]><!-- c > --><?pi x?><row/>",
       V{"E:row{}"}},
      {"blank content not reported", "<a>\r\n   \t</a><b/>", V{"S:a{}", "E:b{}"}},
      {"a lone less-than sign is text", "<t>a < b <</t>", V{"S:t{}", "C:a < b <"}},
      {"unquoted and bare attributes", "<row type=2 flag />", V{"E:row{type=2,flag=}"}},
      {"greater-than inside a value", "<row note=\"a>b\" x='\"'/>", V{"E:row{note=a>b,x=\"}"}},
      {"content split by a comment", "<t>one<!-- x -->two</t>", V{"S:t{}", "C:one", "C:two"}},
      {"open elements at the end are fine", "<a><b/>text", V{"S:a{}", "E:b{}", "C:text"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanText(c.Text), c.Expected) << c.Name;
}

TEST(XmlScanner, AttributesAreLookedUpByExactName) {
  // All three attributes are kept; Value compares names case-sensitively and returns the first
  // match, or an empty string when none matches.
  TXmlScanner scanner("<row Type=\"1\" type=\"2\" type=\"3\"/>");
  ASSERT_EQ(scanner.Next(), TXmlPart::EmptyTag);
  EXPECT_EQ(scanner.Attributes().Value("type"), "2");  // the first of its name
  EXPECT_EQ(scanner.Attributes().Value("Type"), "1");
  EXPECT_EQ(scanner.Attributes().Value("TYPE"), "");
  EXPECT_FALSE(scanner.Attributes().Has("missing"));
  EXPECT_EQ(scanner.Next(), TXmlPart::End);
}

// Closing tags are checked against the stack of open names: "<a/></a>" closes with nothing open,
// and "</A>" differs from "<a>" only in case, yet both throw after earlier tags were handed on.
TEST(XmlScanner, UnbalancedTagsEndTheReadingAfterTheRowsBefore) {
  struct {
    std::string Text;
    std::string Message;
  } cases[] = {
      {"<a/></a>", "THqXMLParser: XML Stack error (empty on close)"},
      {"<a><b></a>", "THqXMLParser: XML Stack error (mismatched open/close tags)"},
      {"<a></A>", "THqXMLParser: XML Stack error (mismatched open/close tags)"},
  };
  for (const auto& c : cases) {
    TRecordingList list;
    list.SetText(c.Text);
    try {
      list.Scan();
      ADD_FAILURE() << c.Text;
    } catch (const EXmlParserError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
    // The list counts the error even though Scan ends by throwing.
    EXPECT_EQ(list.ErrorCount, 1);
    EXPECT_FALSE(list.Events.empty()) << "rows before the error were handled";
  }
}

// Each fragment follows a complete "<ok/>", showing that the complete row is delivered before the
// truncated markup throws.
TEST(XmlScanner, CutOffMarkupIsAClearError) {
  for (const std::string text : {"<row a=\"1\"", "<row a=\"1/>", "<!-- never closed", "<![CDATA[x", "<?xml", "</row",
                                 "<!DOCTYPE x [", "<row a="}) {
    TRecordingList list;
    list.SetText("<ok/>" + text);
    EXPECT_THROW(list.Scan(), EXmlParserError) << text;
    EXPECT_EQ(list.ErrorCount, 1) << text;
    EXPECT_EQ(list.Events, V{"E:ok{}"}) << text;
  }
}

// Bytes are decoded by the encoding the declaration names; without a declaration UTF-8 is assumed,
// a UTF-8 byte order mark is dropped, and the last case shows bytes that are not valid UTF-8 still
// read.
TEST(XmlScanner, ReadsTheEncodingTheDeclarationNames) {
  struct {
    std::string Bytes;
    std::string Expected;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r n=\"\xE6\xF8\xE5\"/>", "E:r{n=æøå}"},
      {"<?xml version='1.0' encoding='latin1'?><r n=\"\xC5\"/>", "E:r{n=Å}"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r n=\"\x80\"/>", "E:r{n=€}"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r n=\"æøå\"/>", "E:r{n=æøå}"},
      {"<r n=\"æøå\"/>", "E:r{n=æøå}"},                  // no declaration: UTF-8
      {"\xEF\xBB\xBF<r n=\"\xC3\xA6\"/>", "E:r{n=æ}"},    // byte order mark
      {"<r n=\"\xE6\x80\"/>", "E:r{n=æ€}"},               // not UTF-8 after all
  };
  for (const auto& c : cases) EXPECT_EQ(ScanText(c.Bytes), V{c.Expected}) << c.Bytes;

  // The second string is built with an explicit length of 10 so its zero bytes are kept; both
  // inputs are refused with one counted error.
  for (const std::string& bytes : {std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-5\"?><r/>"),
                                  std::string("\xFF\xFE<\0r\0/\0>\0", 10)}) {
    TRecordingList list;
    list.SetText(bytes);
    EXPECT_THROW(list.Scan(), EXmlParserError);
    EXPECT_EQ(list.ErrorCount, 1);
  }
}

// The list keeps document order: Sort throws EStringListError and SetText's first line, split at
// the line break, stays "<b/>".
TEST(XmlScanner, SortingIsRefused) {
  THqXmlList list;
  list.SetText("<b/>\r\n<a/>");
  try {
    list.Sort();
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "Sorting not allowed");
  }
  EXPECT_EQ(list[0], "<b/>");
}

// The scan of 200000 unclosed tags finishes without error and leaves every one on TagStack, since
// open elements at the end are allowed.
TEST(XmlScanner, DeepNestingAndHostileBytesStayBounded) {
  TRecordingList deep;
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "<a>";
  deep.SetText(text);
  deep.Scan();
  EXPECT_EQ(deep.TagStack.Count(), 200000);

  // Random markup-heavy bytes: either read or refused with our error.
  std::mt19937 random(20061);
  // Markup characters, CDATA letters, line ends and high bytes make random inputs reach the
  // scanner's edge cases.
  const std::string alphabet = "<>/=\"'&;#x![]-?CDATA row \r\n\xC3\xA6\x80";
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    // Each round is 0 to 79 bytes; the fixed seed gives every run the same inputs.
    const int n = static_cast<int>(random() % 80);
    for (int i = 0; i < n; ++i) bytes += alphabet[random() % alphabet.size()];
    TRecordingList list;
    list.SetText(bytes);
    try {
      // Any exception other than EXmlParserError escapes the loop and fails the test.
      list.Scan();
    } catch (const EXmlParserError&) {
      EXPECT_EQ(list.ErrorCount, 1);
    }
  }
}

}  // namespace
}  // namespace orvex
