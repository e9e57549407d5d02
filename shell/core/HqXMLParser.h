#pragma once
// Patient documents and reference documents are runs of XML elements with no
// enclosing root, so a strict XML parser does not fit. TXmlScanner is our own
// small scanner over such text; THqXmlList loads a document (file or web
// address) and drives the scanner with a stack of open elements.
//
// The scanner never recurses and never expands anything but character
// references and the five predefined entities, so its work and memory stay
// proportional to the text whatever bytes it is given.
#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "general/HqStringList.h"

namespace orvex {

// Ends the reading of a document: unbalanced tags, cut-off markup, an
// encoding we cannot read. The message begins "THqXMLParser: ".
class EXmlParserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The attributes of one tag, in document order. Lookup is by exact,
// case-sensitive name; a missing attribute reads as the empty text. The
// texts are views into the document and the scanner: valid while the tag
// is being handled.
class TXmlAttributes {
 public:
  std::string_view Value(std::string_view name) const;
  std::string_view operator[](std::string_view name) const { return Value(name); }
  bool Has(std::string_view name) const;
  int Count() const { return static_cast<int>(count_); }
  std::string_view Name(int index) const { return slots_[static_cast<std::size_t>(index)].Name; }
  std::string_view ValueAt(int index) const { return slots_[static_cast<std::size_t>(index)].Value; }

  // For the scanner, which reuses the storage from tag to tag.
  struct TSlot {
    std::string_view Name;
    std::string_view Value;
    std::string Buffer;  // a value with references resolved
  };
  void Clear() { count_ = 0; }
  TSlot& AddSlot();

 private:
  std::deque<TSlot> slots_;  // a deque: growing it moves no buffer a view points into
  std::size_t count_ = 0;
};

enum class TXmlPart {
  End,       // no more text
  StartTag,  // <name ...>
  EmptyTag,  // <name .../>
  EndTag,    // </name>
  Content,   // text between tags: references resolved, blanks folded, trimmed, never empty
  CData,     // <![CDATA[...]]> as it stands; an empty section is not reported
};

// Pulls the parts of a UTF-8 text one at a time. Comments, processing
// instructions (the XML declaration among them) and a document type
// declaration are passed over. A tag, comment or section that the text
// ends inside raises EXmlParserError.
class TXmlScanner {
 public:
  explicit TXmlScanner(std::string_view text) : text_(text) {}

  TXmlPart Next();
  // The element name of the last tag.
  const std::string& Name() const { return name_; }
  const TXmlAttributes& Attributes() const { return attributes_; }
  // The text of the last Content or CData part.
  const std::string& Text() const { return value_; }
  // Byte offset where the last part began.
  std::size_t Offset() const { return start_; }

 private:
  TXmlPart ScanMarkup();
  TXmlPart ScanTag();
  void ScanAttributes();
  bool ScanContent();
  [[noreturn]] void Fail(std::string_view what) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  std::string name_;
  std::string value_;
  TXmlAttributes attributes_;
};

// Appends text with character references and the five predefined entities
// resolved. A reference that does not stand for a character is kept as written.
void AppendXmlUnescaped(std::string& out, std::string_view text);

// The document as UTF-8, read in the encoding its XML declaration names:
// ISO-8859-1 (and its aliases) and Windows-1252 are converted, UTF-8 and
// US-ASCII are kept, no declaration means UTF-8. Bytes that are not UTF-8
// in a UTF-8 document are read as Windows-1252. A UTF-8 byte order mark is
// dropped. Any other encoding (UTF-16 by its byte order mark among them)
// raises EXmlParserError.
std::string DecodeXmlDocument(std::string_view bytes);

// A string list holding one XML document. Scan runs the scanner over the
// whole text (the lines joined with line breaks) and keeps the tag stack:
// a start tag pushes its name and is handled, an empty tag is pushed,
// handled and popped, an end tag must close the element on top.
class THqXmlList : public THqStrList {
 public:
  // Names of the open elements, innermost last.
  TStringList TagStack;
  int ErrorCount = 0;

  // The order of lines is the document: "Sorting not allowed".
  void Sort();

  // Reads the loaded text from its beginning. Stack errors and unreadable
  // markup count in ErrorCount and raise EXmlParserError; elements still
  // open at the end are not reported.
  void Scan();

 protected:
  // Every start tag (empty = false) and empty tag (empty = true).
  virtual void HandleRow(const std::string& name, const TXmlAttributes& attributes, bool empty);
  // Every run of content and every character-data section.
  virtual void HandleContent(const std::string& text);

 private:
  [[noreturn]] void StackError(std::string_view what);
};

}  // namespace orvex
