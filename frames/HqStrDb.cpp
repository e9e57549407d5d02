/*
 * Loads a separator-delimited text file into memory as rows of strings and reads it through a
 * cursor, either in file order or through a named sorted index. Load finds Name + ".tsv" in the
 * folder by a case-insensitive match and keeps only the lines as wide as the first one. It also
 * drops every index, so AddIndex calls must come after it. Each index is a sorted vector of pairs,
 * a folded key and a row number. SetIndexName picks the current index, SetRange and Locate place
 * the cursor by binary search, and First, Next, Eof and Field walk from rangeFirst_ to rangeLast_.
 */
#include "frames/HqStrDb.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>

#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "platform/TextCase.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

const std::string kEmpty;

// Compares only as many fields as both vectors have, so {"a"} against {"a", "b"} gives 0; this
// lets ranges and Locate select on the leading fields of a multi-field index.
int CompareKeys(const std::vector<std::string>& key, const std::vector<std::string>& probe) {
  for (std::size_t i = 0; i < probe.size() && i < key.size(); ++i) {
    const int c = key[i].compare(probe[i]);
    if (c != 0) return c;
  }
  return 0;
}

// Lower case, with Æ, Ø and Å moved after Z in that order, as Norwegian
// sorts them (their code points would put Å first).
std::string FoldKey(std::string_view key) {
  std::string folded = LowerUtf8(key);
  // In UTF-8 the lower-case æ, ø and å all start with byte 0xC3, so text without that byte skips
  // the three replacements.
  if (folded.find('\xC3') == std::string::npos) return folded;
  // The private-use code points encode as three bytes starting with 0xEE, which byte comparison
  // puts above every ASCII letter and every two-byte Latin letter, in the order E000, E001, E002.
  folded = StringReplace(folded, "æ", "\uE000");
  folded = StringReplace(folded, "ø", "\uE001");
  return StringReplace(folded, "å", "\uE002");
}

std::vector<std::string> Fold(const std::vector<std::string>& keys) {
  std::vector<std::string> folded;
  folded.reserve(keys.size());
  for (const auto& k : keys) folded.push_back(FoldKey(k));
  return folded;
}

}  // namespace

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  const std::string exact = folder + name;
  // The exact name wins; only when it is absent is the directory scanned, and the first entry that
  // differs only in case is returned.
  if (FileExists(exact)) return exact;
  // Paths are plain concatenations, so the folder should end with a separator. An empty folder
  // scans the current directory. The result is empty when the directory cannot be opened or
  // nothing matches.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (const dirent* e = readdir(dir)) {
    if (SameTextUtf8(e->d_name, name) && FileExists(folder + e->d_name)) {
      found = folder + e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

TStrDb::TStrDb(std::string name, std::vector<std::string> fieldNames) : Name(std::move(name)) {
  SetFieldNames(std::move(fieldNames));
}

void TStrDb::SetFieldNames(std::vector<std::string> fieldNames) {
  if (fieldNames.size() > kStrDbMaxFields) fieldNames.resize(kStrDbMaxFields);
  fieldNames_ = std::move(fieldNames);
}

int TStrDb::FieldIndex(std::string_view name) const {
  // The first name that matches without regard to case wins; -1 when none does.
  for (std::size_t i = 0; i < fieldNames_.size(); ++i)
    if (SameTextUtf8(fieldNames_[i], name)) return static_cast<int>(i);
  return -1;
}

void TStrDb::Clear() {
  rows_.clear();
  indexes_.clear();
  fieldCount_ = 0;
  current_ = -1;
  ClearRange();
}

bool TStrDb::Load(const std::string& folder) {
  // Clear drops the indexes too, so each index has to be added again after a load.
  Clear();
  lastError_.clear();
  const std::string fileName = FindFileNoCase(folder, Name + ".tsv");
  if (fileName.empty()) {
    lastError_ = "File not found: " + folder + Name + ".tsv";
    return false;
  }
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    lastError_ = "Cannot read " + fileName;
    return false;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Strips the carriage return of CRLF lines; blank lines never become rows, though lineNo still
    // counts them for the log.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) continue;
    std::vector<std::string> fields;
    std::size_t pos = 0;
    for (;;) {
      const std::size_t sep = line.find(kStrDbSeparator, pos);
      fields.push_back(EnsureUtf8(std::string_view(line).substr(pos, sep == std::string::npos ? sep : sep - pos)));
      if (sep == std::string::npos) break;
      pos = sep + kStrDbSeparator.size();
    }
    // The first non-blank line fixes the width; a later line of any other width is logged and
    // dropped, not padded.
    if (fieldCount_ == 0) fieldCount_ = std::min(static_cast<int>(fields.size()), kStrDbMaxFields);
    if (static_cast<int>(fields.size()) != fieldCount_) {
      LogObject().AddFmt("TStrDb.Load: %s line %d has %d fields, not %d ^r",
                         {Name, lineNo, static_cast<int>(fields.size()), fieldCount_});
      continue;
    }
    rows_.push_back(std::move(fields));
  }
  // Only a hard read error discards what was read; reaching end of file is the normal exit.
  if (in.bad()) {
    lastError_ = "Cannot read " + fileName;
    Clear();
    return false;
  }
  for (auto& index : indexes_) Sort(index);
  return true;
}

void TStrDb::Sort(TIndex& index) const {
  index.Items.clear();
  index.Items.reserve(rows_.size());
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    std::vector<std::string> key;
    for (const int f : index.Fields)
      key.push_back(f < static_cast<int>(rows_[r].size()) ? FoldKey(rows_[r][static_cast<std::size_t>(f)]) : std::string());
    index.Items.emplace_back(std::move(key), static_cast<int>(r));
  }
  // Pairs sort by key and then by row number, so rows with equal keys keep their file order.
  std::sort(index.Items.begin(), index.Items.end());
}

void TStrDb::AddIndex(const std::vector<int>& keyFields, const std::string& name) {
  // A name already present is redefined in place, so only distinct names count toward
  // kStrDbMaxIndexes.
  auto it = std::find_if(indexes_.begin(), indexes_.end(), [&](const TIndex& i) { return SameTextUtf8(i.Name, name); });
  if (it == indexes_.end()) {
    if (indexes_.size() >= kStrDbMaxIndexes) throw EStrDbError("TStrDb.AddIndex, TooManyIndexes");
    indexes_.push_back({name, {}, {}});
    it = indexes_.end() - 1;
  }
  it->Fields = keyFields;
  Sort(*it);
  // Cursor positions in the current index refer to the old order, so they are reset after the
  // re-sort.
  if (current_ == static_cast<int>(it - indexes_.begin())) ClearRange();
}

const std::string& TStrDb::IndexName() const {
  return current_ < 0 ? kEmpty : indexes_[static_cast<std::size_t>(current_)].Name;
}

void TStrDb::SetIndexName(std::string_view name) {
  // An unknown name leaves no index selected, and the cursor then walks the rows in file order.
  current_ = -1;
  for (std::size_t i = 0; i < indexes_.size(); ++i)
    if (SameTextUtf8(indexes_[i].Name, name)) current_ = static_cast<int>(i);
  ClearRange();
}

void TStrDb::ClearRange() {
  rangeFirst_ = 0;
  rangeLast_ = current_ < 0 ? RowCount() - 1 : static_cast<int>(indexes_[static_cast<std::size_t>(current_)].Items.size()) - 1;
  First();
}

int TStrDb::Bound(const std::vector<std::string>& keys, bool upper) const {
  const auto& items = indexes_[static_cast<std::size_t>(current_)].Items;
  const auto folded = Fold(keys);
  // Lower finds the first item not before the keys and upper the first item after them, both by
  // prefix comparison; an index must be selected.
  auto it = upper ? std::upper_bound(items.begin(), items.end(), folded,
                                     [](const auto& k, const auto& item) { return CompareKeys(item.first, k) > 0; })
                  : std::lower_bound(items.begin(), items.end(), folded,
                                     [](const auto& item, const auto& k) { return CompareKeys(item.first, k) < 0; });
  return static_cast<int>(it - items.begin());
}

void TStrDb::SetRange(const std::vector<std::string>& low, const std::vector<std::string>& high) {
  if (current_ < 0) throw EStrDbError("TStrDb.SetRange, NoIndexSelected");
  rangeFirst_ = Bound(low, false);
  // Both ends are inclusive. On an index over ATC and Language, SetRange({"x"}, {"x"}) covers
  // every row with ATC x in any language. A high below low leaves the range empty, so First
  // reports Eof at once.
  rangeLast_ = Bound(high, true) - 1;
  First();
}

void TStrDb::First() {
  cursor_ = rangeFirst_;
  bof_ = true;
  eof_ = cursor_ > rangeLast_;
}

void TStrDb::Next() {
  bof_ = false;
  // At the end the cursor stays put, so repeated calls never run past rangeLast_.
  if (eof_) return;
  ++cursor_;
  eof_ = cursor_ > rangeLast_;
}

bool TStrDb::Eof() const { return eof_; }

const std::string& TStrDb::Field(int i) const {
  // The reference points into row storage or at a shared empty string; it is invalidated when the
  // table is cleared or reloaded.
  if (eof_ || i < 0) return kEmpty;
  const int row = current_ < 0 ? cursor_ : indexes_[static_cast<std::size_t>(current_)].Items[static_cast<std::size_t>(cursor_)].second;
  const auto& fields = rows_[static_cast<std::size_t>(row)];
  return i < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(i)] : kEmpty;
}

std::string TStrDb::IndexItem() const {
  if (eof_ || current_ < 0) return {};
  const auto& index = indexes_[static_cast<std::size_t>(current_)];
  const int row = index.Items[static_cast<std::size_t>(cursor_)].second;
  std::string item;
  for (const int f : index.Fields)
    item += (f < static_cast<int>(rows_[static_cast<std::size_t>(row)].size()) ? rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(f)] : kEmpty) +
            std::string(kStrDbSeparator);
  // For index fields {0, 1} on row 5 holding "A" and "B", the result is "A", separator, "B",
  // separator, "¤P=5".
  return item + "¤P=" + std::to_string(row);
}

bool TStrDb::Locate(const std::vector<std::string>& keys) {
  if (current_ < 0) return false;
  const auto& items = indexes_[static_cast<std::size_t>(current_)].Items;
  const int pos = Bound(keys, false);
  // On a failed match the cursor and the range stay as they were.
  if (pos >= static_cast<int>(items.size()) || CompareKeys(items[static_cast<std::size_t>(pos)].first, Fold(keys)) != 0) return false;
  // The cursor moves within the whole index, so the range opens up.
  rangeFirst_ = 0;
  rangeLast_ = static_cast<int>(items.size()) - 1;
  // Lands on the first matching item, so Next visits any further matches before later keys.
  cursor_ = pos;
  eof_ = false;
  return true;
}

}  // namespace orvex
