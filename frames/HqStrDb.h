#pragma once
// An in-memory table read from a text file: one row per line, fields
// separated by blank, tab, blank, no header line. Rows are reached through
// sorted indexes over up to three key fields, with a range and a cursor, the
// way the interaction engine walks its knowledge base. Keys compare without
// regard to case, Norwegian letters included, and sort Æ, Ø, Å after Z.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class EStrDbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kStrDbMaxFields = 8;
inline constexpr int kStrDbMaxIndexes = 16;
// The field separator of the table files.
inline constexpr std::string_view kStrDbSeparator = " \t ";

// Finds `name` in `folder` (with a trailing separator), exactly or else
// ignoring case: tables written on another system may differ in case.
// Empty when there is no such file.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

class TStrDb {
 public:
  TStrDb(std::string name, std::vector<std::string> fieldNames);

  std::string Name;
  int Tag = 0;

  // Reads folder + Name + ".tsv". False when the file is missing or
  // unreadable (LastError tells why). Rows whose number of fields differs
  // from the first line's are left out, each with a log line.
  bool Load(const std::string& folder);
  void SetFieldNames(std::vector<std::string> fieldNames);
  // 0..7, or -1 for an unknown name; case-insensitive.
  int FieldIndex(std::string_view name) const;
  // Adds (or rebuilds) an index over the given fields, sorted now.
  void AddIndex(const std::vector<int>& keyFields, const std::string& name);

  // The selected index; selecting one resets the range to all rows.
  // An empty or unknown name selects none.
  const std::string& IndexName() const;
  void SetIndexName(std::string_view name);
  // The key text of the cursor's index item: the key fields each followed by
  // " \t ", then "¤P=" and the row number. Empty off the range.
  std::string IndexItem() const;

  // Limits the current index to keys between low and high (both included),
  // comparing as many key fields as given. Raises without an index.
  void SetRange(const std::vector<std::string>& low, const std::vector<std::string>& high);
  void ClearRange();
  void First();
  void Next();
  bool Eof() const;
  // Field i of the cursor's row; empty off the range or for a missing field.
  const std::string& Field(int i) const;
  // Positions the cursor on the first item of the current index (within the
  // whole index) whose key fields equal the keys; false when none.
  bool Locate(const std::vector<std::string>& keys);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  int FieldCount() const { return fieldCount_; }
  const std::vector<std::string>& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  const std::string& LastError() const { return lastError_; }
  // Removes all rows and indexes.
  void Clear();

 private:
  struct TIndex {
    std::string Name;
    std::vector<int> Fields;
    // Folded key fields and the row, sorted.
    std::vector<std::pair<std::vector<std::string>, int>> Items;
  };
  void Sort(TIndex& index) const;
  // Position of the first item not below (upper: above) the keys.
  int Bound(const std::vector<std::string>& keys, bool upper) const;

  std::vector<std::string> fieldNames_;
  std::vector<std::vector<std::string>> rows_;
  int fieldCount_ = 0;
  std::vector<TIndex> indexes_;
  int current_ = -1;
  int rangeFirst_ = 0, rangeLast_ = -1, cursor_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  std::string lastError_;
};

}  // namespace orvex
