#pragma once
// The patient register of Infodoc's own data files: one file per day of the
// month of birth ("%.2dPINFO.ISD"), a 1024-byte header and fixed 512-byte
// records of fixed-width code page 865 fields. The whole file is read into
// memory; an ID map spares a second scan of a file already searched.
//
// Texts handed out are UTF-8: the register's code page 865 letters are
// converted here, once, at the edge.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "general/HqDateTime.h"
#include "general/HqStrings.h"

namespace orvex {

// A file of Infodoc's that cannot be opened or read as it must be.
class EInfodocFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The patient's sex as the register records it; the codes of the patient's sex.
enum TSex : std::uint8_t { sxUnknown = 0, sxMale = 1, sxFemale = 2 };

// Register texts: the six code page 865 bytes of the Norwegian letters
// (134 å, 143 Å, 145 æ, 146 Æ, 155 ø, 157 Ø) become those letters; every
// other byte is taken as Windows-1252, as the EPR's Windows programs read it.
// A text that is already UTF-8 keeps its letters, so converting twice changes
// nothing.
std::string InfodocCp865Text(std::string_view bytes);

// Journal texts: as InfodocCp865Text, and the 7-bit Norwegian letters of old
// terminals too ("[" Æ, "\" Ø, "]" Å, "{" æ, "|" ø, "}" å, character 21 §).
// A text that is already UTF-8 keeps its letters, so converting twice changes
// nothing.
std::string InfodocNorwegianText(std::string_view text);

class TInfodocPersonalia {
 public:
  static constexpr int kHeaderSize = 1024;
  static constexpr int kRecordSize = 512;

  TInfodocPersonalia();

  const std::string& Directory() const { return directory_; }
  // Sets the folder (a trailing '/' is added) and reads how each day's journal is split.
  void SetDirectory(std::string_view path);

  // Reads Directory + name into memory; true when it is (or already was) loaded.
  bool LoadFile(const std::string& name);

  int RecNo() const { return recNo_; }
  // EInfodocFile "Invalid patient number: ..." for a number outside -1 .. count-1.
  void SetRecNo(int n);
  int PatientCountInCurrentFile() const { return count_; }

  // The old journal key: day, split letter and the first journal block ("01A0123").
  std::string PatientID() const;
  TDateTime PatientDOB() const;
  std::string PatientName() const;    // field 40, trimmed, UTF-8
  TSex PatientSex() const;
  std::string PatientDoctor() const;  // field 8, trimmed, UTF-8
  // ID, sex, birth date, name, doctor, identification text and record number
  // ("%.4x" of RecNo + 1), separated by tabs.
  std::string RecordLine() const;

  // Adds the record line of every patient born on `date` whose name is `name`
  // (ignoring case); returns the number of lines in `list`.
  int FindByNameAndDOB(std::string_view name, TStringList& list, TDateTime date);
  // Makes the patient with this ID current; false when the register has none.
  bool FindPatient(const std::string& id);

  // The raw bytes of the field at `offset` of the current record, up to its
  // first zero byte; empty without a current record. std::out_of_range for
  // an offset that starts no field.
  std::string Field(int offset) const;
  // 1 one journal file, 2 split by quarter, 3 split by month; 0 for no day.
  int SplitKind(int day) const { return day >= 1 && day <= 31 ? split_[static_cast<std::size_t>(day)] : 0; }
  const TStringList& Doctors() const { return doctors_; }
  const std::string& LoadedFile() const { return fileName_; }
  std::int64_t LoadedSize() const { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  void Unload();

  std::string directory_;
  std::array<int, 32> split_{};
  TStringList doctors_;
  std::string fileName_;
  std::string bytes_;
  int recNo_ = -1;
  int count_ = -1;
  // Upper-cased ID -> record number of the file that ID names.
  std::unordered_map<std::string, int> idMap_;
};

}  // namespace orvex
