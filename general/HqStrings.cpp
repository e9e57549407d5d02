/*
 * A line list kept in a deque, optionally sorted and hashed, with name=value access and text,
 * delimited and file forms. Each mutation ends in Changed(), which marks the lazy hash index stale
 * and calls OnChange unless a BeginUpdate is open. The outermost EndUpdate then sends one notice.
 * Comparison and hash keys follow caseSensitive_: byte order when on, AnsiCompareText and
 * AnsiLowerCase keys when off. A sorted list keeps its order through Find's insert position, and
 * Put and Insert are refused on it.
 */
#include "general/HqStrings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "general/HqStrUtils.h"

namespace orvex {

// The copy takes the settings and the lines but not OnChange or an open update count, and it
// starts with its hash marked stale.
TStringList::TStringList(const TStringList& other)
    : NameValueSeparator(other.NameValueSeparator),
      LineBreak(other.LineBreak),
      Delimiter(other.Delimiter),
      QuoteChar(other.QuoteChar),
      StrictDelimiter(other.StrictDelimiter),
      Duplicates(other.Duplicates),
      items_(other.items_),
      caseSensitive_(other.caseSensitive_),
      sorted_(other.sorted_),
      hashed_(other.hashed_) {}

// Only the lines are copied; this list keeps its own settings, sort and hash flags and OnChange.
TStringList& TStringList::operator=(const TStringList& other) {
  if (this != &other) {
    items_ = other.items_;
    Changed();
  }
  return *this;
}

const std::string& TStringList::operator[](int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)];
}

void TStringList::Put(int index, std::string s) {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  items_[static_cast<std::size_t>(index)] = std::move(s);
  Changed();
}

// Unsorted lists append and ignore Duplicates. On a sorted list, Find supplies the insert
// position. On a match, dupIgnore returns the existing index without inserting, dupError throws,
// and dupAccept inserts in front of the equal lines.
int TStringList::Add(std::string s) {
  int index = Count();
  if (sorted_) {
    if (Find(s, index)) {
      if (Duplicates == TDuplicates::dupIgnore) return index;
      if (Duplicates == TDuplicates::dupError) throw EStringListError("String list does not allow duplicates");
    }
  }
  items_.insert(items_.begin() + index, std::move(s));
  Changed();
  return index;
}

void TStringList::Insert(int index, std::string s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, std::move(s));
  Changed();
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TStringList::Append(const TStringList& other) {
  BeginUpdate();
  for (const auto& s : other.items_) Add(s);
  EndUpdate();
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  if (caseSensitive_) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return AnsiCompareText(a, b);
}

std::string TStringList::Key(std::string_view s) const {
  return caseSensitive_ ? std::string(s) : AnsiLowerCase(s);
}

// Walking from the last line to the first lets lower indexes overwrite higher ones, so for
// repeated keys the hash answers like the linear scan, with the first occurrence. Only lines
// containing NameValueSeparator get a name entry.
void TStringList::RebuildHash() const {
  valueHash_.clear();
  nameHash_.clear();
  for (int i = Count() - 1; i >= 0; --i) {
    const std::string& s = items_[static_cast<std::size_t>(i)];
    valueHash_[Key(s)] = i;
    std::size_t p = s.find(NameValueSeparator);
    if (p != std::string::npos) nameHash_[Key(std::string_view(s).substr(0, p))] = i;
  }
  hashValid_ = true;
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index;
    return Find(s, index) ? index : -1;
  }
  // The index is rebuilt once per change, on the first lookup after it; the maps are mutable so
  // const lookups can do this.
  if (hashed_) {
    if (!hashValid_) RebuildHash();
    auto it = valueHash_.find(Key(s));
    return it == valueHash_.end() ? -1 : it->second;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[static_cast<std::size_t>(i)], s) == 0) return i;
  return -1;
}

// index ends where s belongs: in ["a","b","c"], "bb" gives 2 and false, while "b" gives 1 and
// true.
bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(items_[static_cast<std::size_t>(mid)], s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Under dupIgnore or dupError a match ends the loop at once, since lo passes hi. Under
        // dupAccept the search keeps going left, so index names the first of the equal lines.
        if (Duplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

// Names throws for a bad index through operator[], while ValueFromIndex returns "" for one. That
// is what lets Values return "" for a missing name, whose index is -1.
std::string TStringList::Names(int index) const {
  const std::string& s = (*this)[index];
  std::size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const {
  if (index < 0 || index >= Count()) return {};
  const std::string& s = items_[static_cast<std::size_t>(index)];
  std::size_t p = s.find(NameValueSeparator);
  // Only the first separator splits, so "a=b=c" has name "a" and value "b=c".
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  if (hashed_) {
    if (!hashValid_) RebuildHash();
    auto it = nameHash_.find(Key(name));
    return it == nameHash_.end() ? -1 : it->second;
  }
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<std::size_t>(i)];
    std::size_t p = s.find(NameValueSeparator);
    if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const { return ValueFromIndex(IndexOfName(name)); }

void TStringList::SetValue(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(name) + NameValueSeparator + std::string(value);
  // A new line goes through Add, so a sorted list places it in order; an existing line is replaced
  // where it stands.
  if (i < 0) {
    Add(std::move(line));
  } else {
    items_[static_cast<std::size_t>(i)] = std::move(line);
    Changed();
  }
}

std::string TStringList::Text() const {
  std::string r;
  std::size_t total = 0;
  // Every line, the last included, is followed by LineBreak, and the exact total is reserved
  // first; an empty list gives "".
  for (const auto& s : items_) total += s.size() + LineBreak.size();
  r.reserve(total);
  for (const auto& s : items_) {
    r += s;
    r += LineBreak;
  }
  return r;
}

void TStringList::SetText(std::string_view text) {
  BeginUpdate();
  items_.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
    if (sorted_) Add(std::string(text.substr(i, j - i)));
    else items_.emplace_back(text.substr(i, j - i));
    // CR, LF and CR LF each end one line, and a break at the very end adds no empty line:
    // "a\r\nb\r\n" gives "a", "b", while "a\n\nb" gives "a", "", "b".
    if (j < text.size() && text[j] == '\r') ++j;
    if (j < text.size() && text[j] == '\n') ++j;
    i = j;
  }
  Changed();
  EndUpdate();
}

std::string TStringList::DelimitedText() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<std::size_t>(i)];
    // A lone empty item is written as nothing, but among several items it needs quotes to stay
    // visible. The quote or delimiter character also forces quotes, and so does any blank or
    // control byte when not strict: ["a b", "c"] becomes "\"a b\",c".
    bool quote = s.empty() && Count() > 1;
    for (char c : s)
      if (c == QuoteChar || c == Delimiter || (!StrictDelimiter && static_cast<unsigned char>(c) <= ' ')) quote = true;
    if (i > 0) r.push_back(Delimiter);
    if (quote) {
      r.push_back(QuoteChar);
      for (char c : s) {
        if (c == QuoteChar) r.push_back(QuoteChar);
        r.push_back(c);
      }
      r.push_back(QuoteChar);
    } else {
      r += s;
    }
  }
  return r;
}

void TStringList::SetDelimitedText(std::string_view text) {
  BeginUpdate();
  items_.clear();
  auto isSep = [&](char c) {
    return c == Delimiter || (!StrictDelimiter && static_cast<unsigned char>(c) <= ' ');
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (!StrictDelimiter)
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  while (i < n) {
    std::string item;
    if (text[i] == QuoteChar) {
      ++i;
      while (i < n) {
        if (text[i] == QuoteChar) {
          if (i + 1 < n && text[i + 1] == QuoteChar) {
            item.push_back(QuoteChar);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(text[i++]);
      }
    } else {
      while (i < n && !isSep(text[i])) item.push_back(text[i++]);
    }
    items_.push_back(std::move(item));
    // Blanks after an item are skipped without consuming a delimiter, so in non-strict mode "a b"
    // yields two items just as "a,b" does.
    if (!StrictDelimiter)
      while (i < n && static_cast<unsigned char>(text[i]) <= ' ' && text[i] != Delimiter) ++i;
    if (i < n && text[i] == Delimiter) {
      ++i;
      if (!StrictDelimiter)
        while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
      // A delimiter at the very end stands for one more empty item: "a," gives "a" and "".
      if (i >= n) items_.emplace_back();
    }
  }
  if (sorted_) Sort();
  Changed();
  EndUpdate();
}

std::string TStringList::CommaText() const {
  TStringList copy(*this);
  copy.Delimiter = ',';
  copy.QuoteChar = '"';
  copy.StrictDelimiter = false;
  return copy.DelimitedText();
}

void TStringList::SetCommaText(std::string_view text) {
  char d = Delimiter, q = QuoteChar;
  bool strict = StrictDelimiter;
  Delimiter = ',';
  QuoteChar = '"';
  StrictDelimiter = false;
  SetDelimitedText(text);
  Delimiter = d;
  QuoteChar = q;
  StrictDelimiter = strict;
}

void TStringList::SetCaseSensitive(bool on) {
  if (on == caseSensitive_) return;
  caseSensitive_ = on;
  hashValid_ = false;
  // Both the order and the hash keys depend on case sensitivity, so a sorted list is re-sorted and
  // the index is rebuilt on its next use.
  if (sorted_) Sort();
}

void TStringList::SetSorted(bool on) {
  if (on == sorted_) return;
  sorted_ = on;
  if (on) Sort();
}

void TStringList::SetHashed(bool on) {
  hashed_ = on;
  hashValid_ = false;
}

void TStringList::Sort() {
  // The sort is stable, so lines that compare equal, such as case variants in a case-insensitive
  // list, keep their relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const std::string& a, const std::string& b) { return CompareStrings(a, b) < 0; });
  Changed();
}

void TStringList::LoadFromFile(const std::string& fileName) {
  std::string bytes;
  if (!ReadFileBytes(fileName, bytes))
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  SetText(bytes);
}

void TStringList::SaveToFile(const std::string& fileName) const {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) throw EFOpenError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  std::string text = Text();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();  // a full disk shows at the final flush
  if (!out) throw EFOpenError("Cannot write file \"" + fileName + "\"");
}

void TStringList::EndUpdate() {
  // A call without a matching BeginUpdate is ignored. The outermost call sends one Changed, even
  // when nothing changed in between.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TStringList::Changed() {
  hashValid_ = false;
  if (updateCount_ == 0 && OnChange) OnChange();
}

}  // namespace orvex
