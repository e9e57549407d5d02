#pragma once
// The string list every part of the program passes texts around in: ordered
// lines, optional sorting, name=value access, CR LF text form, files.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvex {

class EStringListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);
  virtual ~TStringList() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  const std::string& operator[](int index) const;
  const std::string& Strings(int index) const { return (*this)[index]; }
  void Put(int index, std::string s);

  int Add(std::string s);
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear();
  void Append(const TStringList& other);

  int IndexOf(std::string_view s) const;
  // Binary search in a sorted list; index of the match or of the insert position.
  bool Find(std::string_view s, int& index) const;

  // name=value lines
  char NameValueSeparator = '=';
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(std::string_view name) const;
  // An empty value deletes the line, as the platform's list does.
  void SetValue(std::string_view name, std::string_view value);
  int IndexOfName(std::string_view name) const;

  // Lines each followed by LineBreak; reading splits at CR LF, LF or CR.
  std::string LineBreak = "\r\n";
  std::string Text() const;
  void SetText(std::string_view text);
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  // With StrictDelimiter off, blanks and control characters separate too.
  char Delimiter = ',';
  char QuoteChar = '"';
  bool StrictDelimiter = false;
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);

  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool on);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool on);
  TDuplicates Duplicates = TDuplicates::dupIgnore;
  void Sort();
  // Hashed lists answer IndexOf and IndexOfName from an index rebuilt after changes.
  bool Hashed() const { return hashed_; }
  void SetHashed(bool on);

  virtual void LoadFromFile(const std::string& fileName);  // EFOpenError when unreadable
  void SaveToFile(const std::string& fileName) const;  // EFOpenError when unwritable

  std::function<void()> OnChange;
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  void Changed();
  int CompareStrings(std::string_view a, std::string_view b) const;

 private:
  std::string Key(std::string_view s) const;
  void RebuildHash() const;

  std::deque<std::string> items_;
  bool caseSensitive_ = false;
  bool sorted_ = false;
  bool hashed_ = false;
  int updateCount_ = 0;
  mutable bool hashValid_ = false;
  mutable std::unordered_map<std::string, int> valueHash_;
  mutable std::unordered_map<std::string, int> nameHash_;
};

}  // namespace orvex
