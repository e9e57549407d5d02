/*
 * Turns a document's bytes into handler calls. DecodeXmlDocument brings the bytes to UTF-8 using
 * the byte order mark and the encoding declaration. TXmlScanner then walks the text, skipping
 * comments, instructions and declarations, and returns tags with their names and attributes,
 * content with references resolved and blanks folded, and raw CDATA. THqXmlList::Scan pulls one
 * part at a time, keeps TagStack to pair tags, and calls HandleRow for tags and HandleContent for
 * text. Attribute slots are reused by later tags, and a value may view the decoded text or the
 * slot's own Buffer.
 */
#include "shell/core/HqXMLParser.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "general/HqFormat.h"
#include "general/HqStrUtils.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A character that may begin an element name; bytes of UTF-8 sequences too.
bool IsNameStart(char c) {
  // Bytes from 0x80 up let names with non-ASCII letters start; since digits, "-" and blanks cannot
  // start a name, "<1" or "< " is read as text.
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}

bool StartsAt(std::string_view text, std::size_t pos, std::string_view what) {
  // Callers keep pos within the text; the length test comes first so compare never reaches past
  // the end.
  return text.size() - pos >= what.size() && text.compare(pos, what.size(), what) == 0;
}

// The character a reference body ("amp", "#38", "#x26") stands for, 0 when none.
char32_t ReferenceValue(std::string_view body) {
  if (body == "amp") return '&';
  if (body == "lt") return '<';
  if (body == "gt") return '>';
  if (body == "quot") return '"';
  if (body == "apos") return '\'';
  // Numeric bodies are "#" plus decimal digits or "#x" plus hex digits; "#" or "#x" alone gives 0.
  if (body.size() < 2 || body[0] != '#') return 0;
  const bool hex = body[1] == 'x' || body[1] == 'X';
  std::string_view digits = body.substr(hex ? 2 : 1);
  // At most eight digits, so even "#xFFFFFFFF" or "#99999999" fits in 32 bits.
  if (digits.empty() || digits.size() > 8) return 0;
  std::uint32_t cp = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  // 0, values past U+10FFFF and surrogates give 0, and the caller keeps the text literally.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return static_cast<char32_t>(cp);
}

// Content as the handlers get it: every run of blanks, tabs and line breaks
// one blank, none at either end.
std::string FoldBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (char c : text) {
    if (IsBlank(c)) {
      // Pending is set only once something has been written, so leading blanks vanish, and
      // trailing ones are never flushed: "  a \n b  " becomes "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

// Strict UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF), with runs of ASCII passed eight bytes at a time.
bool WellFormedUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Eight pure-ASCII bytes are skipped at once; a high bit anywhere drops to the byte-by-byte
    // check.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      p += 8;
    }
    if (p >= end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    char32_t cp;
    // n counts continuation bytes. C0 and C1 would give overlong forms, and F5 and up would pass
    // U+10FFFF; they, and any stray continuation byte as a lead, fail.
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    // The lead byte needs n more bytes after it.
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong three-byte forms below U+0800, surrogates, and four-byte forms below
    // U+10000 or past U+10FFFF.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += n + 1;
  }
  return true;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// ---------------------------------------------------------------- attributes

std::string_view TXmlAttributes::Value(std::string_view name) const {
  // Names are short and mostly differ in length or first letter.
  for (std::size_t i = 0; i < count_; ++i) {
    const std::string_view n = slots_[i].Name;
    // The first slot with the name wins; a missing name gives an empty view, the same as an empty
    // value, so Has tells them apart.
    if (n.size() == name.size() && (n.empty() || n[0] == name[0]) && n == name) return slots_[i].Value;
  }
  return {};
}

// Exact, case-sensitive match.
bool TXmlAttributes::Has(std::string_view name) const {
  for (std::size_t i = 0; i < count_; ++i)
    if (slots_[i].Name == name) return true;
  return false;
}

TXmlAttributes::TSlot& TXmlAttributes::AddSlot() {
  // The vector grows only when every slot is in use; a reused slot gets its name and value reset
  // but keeps its Buffer's storage.
  if (count_ == slots_.size()) slots_.emplace_back();
  TSlot& slot = slots_[count_++];
  slot.Name = {};
  slot.Value = {};
  return slot;
}

// ---------------------------------------------------------------- helpers

void AppendXmlUnescaped(std::string& out, std::string_view text) {
  // Unknown or malformed references keep the "&" literally and scanning resumes right after it, so
  // "a & b" and "&foo;" pass through unchanged.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text, pos);
      return;
    }
    out.append(text, pos, amp - pos);
    // The longest body we know is "#x10FFFF" and leading zeros: look a little further.
    const std::size_t semi = text.find(';', amp + 1);
    char32_t cp = 0;
    // "&#38;" has its ";" four places on and gives "&"; bodies longer than ten characters are
    // never looked up.
    if (semi != std::string_view::npos && semi - amp <= 11) cp = ReferenceValue(text.substr(amp + 1, semi - amp - 1));
    if (cp == 0) {
      out += '&';
      pos = amp + 1;
    } else {
      AppendUtf8(out, cp);
      pos = semi + 1;
    }
  }
}

std::string DecodeXmlDocument(std::string_view bytes) {
  // A leading byte order mark is dropped; UTF-16 marks are refused because the scanner works byte
  // by byte.
  if (StartsAt(bytes, 0, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (StartsAt(bytes, 0, "\xFF\xFE") || StartsAt(bytes, 0, "\xFE\xFF"))
    throw EXmlParserError("THqXMLParser: Unsupported encoding \"utf-16\"");
  std::string encoding;
  if (StartsAt(bytes, 0, "<?xml")) {
    const std::size_t end = bytes.find("?>");
    // Without "?>", only the first 512 bytes are searched. The key "encoding" is matched
    // case-sensitively, its value after lower-casing.
    const std::string_view decl = bytes.substr(0, end == std::string_view::npos ? std::min<std::size_t>(bytes.size(), 512) : end);
    const std::size_t key = decl.find("encoding");
    if (key != std::string_view::npos) {
      std::size_t p = key + 8;
      while (p < decl.size() && IsBlank(decl[p])) ++p;
      if (p < decl.size() && decl[p] == '=') {
        ++p;
        while (p < decl.size() && IsBlank(decl[p])) ++p;
        if (p < decl.size() && (decl[p] == '"' || decl[p] == '\'')) {
          const std::size_t close = decl.find(decl[p], p + 1);
          if (close != std::string_view::npos) encoding = LowerAscii(decl.substr(p + 1, close - p - 1));
        }
      }
    }
  }
  if (encoding.empty() || encoding == "utf-8" || encoding == "utf8" || encoding == "us-ascii" || encoding == "ascii") {
    // With no declaration or a UTF-8 or ASCII one, valid UTF-8 is kept as it is and anything else
    // goes through EnsureUtf8.
    return WellFormedUtf8(bytes) ? std::string(bytes) : EnsureUtf8(bytes);
  }
  if (encoding == "iso-8859-1" || encoding == "iso8859-1" || encoding == "iso_8859-1" || encoding == "latin1" ||
      encoding == "latin-1" || encoding == "l1" || encoding == "iso-ir-100" || encoding == "cp819" ||
      encoding == "ibm819")
    return ToUtf8(bytes, TCodePage::Latin1);
  if (encoding == "windows-1252" || encoding == "cp1252") return ToUtf8(bytes, TCodePage::Windows1252);
  // Any other declared encoding stops the reading.
  throw EXmlParserError("THqXMLParser: Unsupported encoding \"" + encoding + "\"");
}

// ---------------------------------------------------------------- scanner

void TXmlScanner::Fail(std::string_view what) const {
  // The offset is the start of the part being scanned, counted in the decoded text, not in the
  // original bytes.
  throw EXmlParserError(Format("THqXMLParser: %s at offset %d", {what, static_cast<std::int64_t>(start_)}));
}

TXmlPart TXmlScanner::Next() {
  while (pos_ < text_.size()) {
    start_ = pos_;
    // A "<" as the very last character is read as content.
    if (text_[pos_] == '<' && pos_ + 1 < text_.size()) {
      const char c = text_[pos_ + 1];
      if (c == '/' || c == '!' || c == '?' || IsNameStart(c)) {
        const TXmlPart part = ScanMarkup();
        if (part != TXmlPart::End) return part;
        // ScanMarkup returns End for parts that report nothing; the real end is found by the loop
        // condition.
        continue;  // a comment, instruction or declaration
      }
    }
    // Blank-only content returns false and the loop goes on.
    if (ScanContent()) return TXmlPart::Content;
  }
  start_ = pos_;
  return TXmlPart::End;
}

bool TXmlScanner::ScanContent() {
  // Up to the next "<" that opens markup; a lone "<" is text.
  std::size_t end = pos_;
  for (;;) {
    // When content starts at a lone "<", the search starts one past it so it is not found again.
    end = text_.find('<', end + (end == pos_ && text_[pos_] == '<' ? 1 : 0));
    // With no further "<", or one as the last character, the rest of the text is content.
    if (end == std::string_view::npos || end + 1 >= text_.size()) {
      end = text_.size();
      break;
    }
    const char c = text_[end + 1];
    if (c == '/' || c == '!' || c == '?' || IsNameStart(c)) break;
    // A "<" followed by a blank or a digit is text; the search resumes after it.
    ++end;
  }
  const std::string_view raw = text_.substr(pos_, end - pos_);
  pos_ = end;
  bool blankOnly = true;
  for (char c : raw)
    if (!IsBlank(c)) {
      blankOnly = false;
      break;
    }
  // Whitespace between tags never reaches HandleContent.
  if (blankOnly) return false;
  std::string resolved;
  resolved.reserve(raw.size());
  AppendXmlUnescaped(resolved, raw);
  value_ = FoldBlanks(resolved);
  return !value_.empty();
}

TXmlPart TXmlScanner::ScanMarkup() {
  if (StartsAt(text_, pos_, "<!--")) {
    const std::size_t end = text_.find("-->", pos_ + 4);
    if (end == std::string_view::npos) Fail("Unterminated comment");
    pos_ = end + 3;
    return TXmlPart::End;
  }
  if (StartsAt(text_, pos_, "<![CDATA[")) {
    const std::size_t end = text_.find("]]>", pos_ + 9);
    if (end == std::string_view::npos) Fail("Unterminated CDATA section");
    value_.assign(text_.substr(pos_ + 9, end - pos_ - 9));
    pos_ = end + 3;
    // CDATA text is passed raw, neither unescaped nor folded; an empty section reports nothing.
    return value_.empty() ? TXmlPart::End : TXmlPart::CData;
  }
  if (StartsAt(text_, pos_, "<?")) {
    const std::size_t end = text_.find("?>", pos_ + 2);
    if (end == std::string_view::npos) Fail("Unterminated processing instruction");
    pos_ = end + 2;
    return TXmlPart::End;
  }
  if (StartsAt(text_, pos_, "<!")) {
    // A document type declaration, with an internal subset in brackets whose
    // quoted texts and comments may hold ">" and "]".
    std::size_t p = pos_ + 2;
    // Brackets are counted so that a ">" inside an internal subset does not end the declaration.
    int depth = 0;
    while (p < text_.size()) {
      const char c = text_[p];
      if (c == '"' || c == '\'') {
        const std::size_t close = text_.find(c, p + 1);
        if (close == std::string_view::npos) break;
        p = close + 1;
      } else if (StartsAt(text_, p, "<!--")) {
        const std::size_t close = text_.find("-->", p + 4);
        if (close == std::string_view::npos) break;
        p = close + 3;
      } else if (c == '[') {
        ++depth;
        ++p;
      } else if (c == ']') {
        // A "]" without a matching "[" is ignored.
        if (depth > 0) --depth;
        ++p;
      } else if (c == '>' && depth == 0) {
        pos_ = p + 1;
        return TXmlPart::End;
      } else {
        ++p;
      }
    }
    // Reached when the text ends before the closing ">" or inside an unclosed quote or comment.
    Fail("Unterminated declaration");
  }
  return ScanTag();
}

TXmlPart TXmlScanner::ScanTag() {
  // Next has already checked that a character follows the "<".
  const bool endTag = text_[pos_ + 1] == '/';
  std::size_t p = pos_ + (endTag ? 2 : 1);
  const std::size_t nameStart = p;
  while (p < text_.size() && !IsBlank(text_[p]) && text_[p] != '>' && text_[p] != '/') ++p;
  name_.assign(text_.substr(nameStart, p - nameStart));
  pos_ = p;
  if (endTag) {
    // In an end tag, anything between the name and ">" is ignored.
    const std::size_t close = text_.find('>', p);
    if (close == std::string_view::npos) Fail("Unterminated tag");
    pos_ = close + 1;
    return TXmlPart::EndTag;
  }
  attributes_.Clear();
  ScanAttributes();
  // ScanAttributes leaves pos_ on ">" or on "/>".
  if (text_[pos_] == '/') {
    pos_ += 2;
    return TXmlPart::EmptyTag;
  }
  ++pos_;
  return TXmlPart::StartTag;
}

void TXmlScanner::ScanAttributes() {
  // Characters that end an attribute name or an unquoted value.
  static constexpr auto kStops = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view(" \t\r\n=>/\"'")) t[c] = true;
    return t;
  }();
  auto stops = [](char c) { return kStops[static_cast<unsigned char>(c)]; };
  const std::size_t n = text_.size();
  std::size_t p = pos_;
  for (;;) {
    while (p < n && IsBlank(text_[p])) ++p;
    if (p >= n) Fail("Unterminated tag");
    const char c = text_[p];
    if (c == '>' || (c == '/' && p + 1 < n && text_[p + 1] == '>')) break;
    const std::size_t nameStart = p;
    // A "/" belongs to a name unless it closes the tag.
    while (p < n && (!stops(text_[p]) || (text_[p] == '/' && !(p + 1 < n && text_[p + 1] == '>')))) ++p;
    // A zero-length name means a stop character: a stray quoted text is skipped whole, and a stray
    // "=" or "/" is skipped one character at a time.
    if (p == nameStart) {
      // A stray "=" or quote: step over it.
      if (c == '"' || c == '\'') {
        const std::size_t close = text_.find(c, p + 1);
        if (close == std::string_view::npos) Fail("Unterminated attribute value");
        p = close + 1;
      } else {
        ++p;
      }
      continue;
    }
    auto& slot = attributes_.AddSlot();
    slot.Name = text_.substr(nameStart, p - nameStart);
    std::size_t q = p;
    while (q < n && IsBlank(text_[q])) ++q;
    // `<x flag>` gives "flag" an empty value, with Has still true.
    if (q >= n || text_[q] != '=') continue;  // an attribute without a value
    ++q;
    while (q < n && IsBlank(text_[q])) ++q;
    if (q >= n) Fail("Unterminated tag");
    std::string_view raw;
    // A quoted value may hold ">", "/" and blanks.
    if (text_[q] == '"' || text_[q] == '\'') {
      const std::size_t close = text_.find(text_[q], q + 1);
      if (close == std::string_view::npos) Fail("Unterminated attribute value");
      raw = text_.substr(q + 1, close - q - 1);
      p = close + 1;
    } else {
      // An unquoted value runs up to a blank, ">" or "/>".
      std::size_t e = q;
      while (e < n && !IsBlank(text_[e]) && text_[e] != '>' && !(text_[e] == '/' && e + 1 < n && text_[e + 1] == '>'))
        ++e;
      raw = text_.substr(q, e - q);
      p = e;
    }
    // Values without "&" view the decoded text directly; others are decoded into the slot's
    // Buffer, and Value views that.
    if (raw.find('&') == std::string_view::npos) {
      slot.Value = raw;
    } else {
      slot.Buffer.clear();
      AppendXmlUnescaped(slot.Buffer, raw);
      slot.Value = slot.Buffer;
    }
  }
  pos_ = p;
}

// ---------------------------------------------------------------- THqXmlList

void THqXmlList::Sort() { throw EStringListError("Sorting not allowed"); }

// The base handlers ignore every part.
void THqXmlList::HandleRow(const std::string& /*name*/, const TXmlAttributes& /*attributes*/, bool /*empty*/) {}

void THqXmlList::HandleContent(const std::string& /*text*/) {}

// Counts the error before raising, so ErrorCount holds even when the caller catches the exception.
void THqXmlList::StackError(std::string_view what) {
  ++ErrorCount;
  throw EXmlParserError("THqXMLParser: " + std::string(what));
}

void THqXmlList::Scan() {
  // Cleared so each Scan starts with no open tags.
  TagStack.Clear();
  std::string text;
  try {
    // Decoding errors are counted and raised again.
    text = DecodeXmlDocument(Text());
  } catch (const EXmlParserError&) {
    ++ErrorCount;
    throw;
  }
  // The scanner views the local decoded text, which lives until Scan returns.
  TXmlScanner scanner(text);
  for (;;) {
    TXmlPart part;
    try {
      part = scanner.Next();
    } catch (const EXmlParserError&) {
      ++ErrorCount;
      throw;
    }
    switch (part) {
      case TXmlPart::End:
        // Tags still open at the end are not reported.
        return;
      case TXmlPart::StartTag:
        // Pushed before the handler runs, so the handler sees its own element on TagStack.
        TagStack.Add(scanner.Name());
        HandleRow(scanner.Name(), scanner.Attributes(), false);
        break;
      case TXmlPart::EmptyTag:
        TagStack.Add(scanner.Name());
        HandleRow(scanner.Name(), scanner.Attributes(), true);
        // Popped right after the handler; the empty test covers a handler that cleared TagStack.
        if (!TagStack.Empty()) TagStack.Delete(TagStack.Count() - 1);
        break;
      case TXmlPart::EndTag:
        if (TagStack.Empty()) StackError("XML Stack error (empty on close)");
        if (TagStack[TagStack.Count() - 1] != scanner.Name()) StackError("XML Stack error (mismatched open/close tags)");
        TagStack.Delete(TagStack.Count() - 1);
        break;
      case TXmlPart::Content:
      case TXmlPart::CData:
        // Content and CDATA reach the same handler and cannot be told apart there.
        HandleContent(scanner.Text());
        break;
    }
  }
}

}  // namespace orvex
