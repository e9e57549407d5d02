#pragma once
// Verification against a reference document: for every patient the document
// names, the host loads the patient as in normal use, and the values found
// (date of birth, sex, doctor, conditions, lab values, smoking, two drug
// classes, body measures) are compared with the expected ones. Every
// difference is logged and counted; a table of accuracy per item ends the
// run. Only empty elements are handled; others are checked for balance.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "general/HqDateTime.h"
#include "general/HqFormatSettings.h"
#include "shell/core/HqXMLParser.h"
#include "vmr/HqVariables.h"

namespace orvex {

class TPatient;

class THqVerify : public THqXmlList {
 public:
  // (EPR name, user name) of the last "connect" element.
  using TConnectEvent = std::function<void(const std::string& eprName, const std::string& userName)>;
  // The patient of the key, loaded as in normal use; nullptr when it cannot be.
  using TGetPatientEvent = std::function<TPatient*(const std::string& key)>;

  THqVerify();

  TConnectEvent OnConnect;
  TGetPatientEvent OnGetPatient;

  // Loads the file (which must exist), checks every patient and logs the
  // result table; true when no major issue was found. Failures are logged.
  bool Verify(const std::string& fileName);

  // ---- state
  std::string ElementName;
  std::string CurrentId;
  std::string CurrentName;
  std::string EPRName;
  std::string UserName;
  TDateTime Cutoff;                  // data after this day are ignored
  TFormatSettings DateSettings;      // the document's date form
  std::string IgnoreDx;              // condition letters counted right unchecked
  TStringList ExpectedToFail;        // attribute names of the current patient
  bool Skipping = false;
  std::int32_t MajorCount = 0;
  std::int32_t MinorCount = 0;
  std::int32_t KnownCount = 0;
  std::int32_t FailureCount = 0;
  std::int32_t TagCount = 0;
  TStringList Verified;  // keys of the checked patients, sorted, no duplicates

  struct TTally {
    std::int32_t Right = 0;
    std::int32_t Wrong = 0;
  };
  static constexpr int kDrugClassCount = 2;
  std::array<TTally, kVarCount> LabStats{};
  std::array<TTally, 15> DxStats{};
  std::array<TTally, kDrugClassCount> DrugStats{};
  TTally MalbStats{};

  // Names of the condition kinds in the result table.
  static const std::array<std::string, 15>& DxKindNames();

 protected:
  void HandleRow(const std::string& name, const TXmlAttributes& attributes, bool empty) override;

 private:
  void StartRun();
  void LogResult();
  void VerifyPatient(const TXmlAttributes& attributes);
  void CheckPatient(TPatient& patient, const TXmlAttributes& attributes);
  bool VerifyAttr(const TXmlAttributes& attributes, const std::string& name, const std::string& found);
  // 0 not checked, 1 right, 2 wrong.
  int CompareNumber(const TXmlAttributes& attributes, const std::string& name, const std::string& text,
                    double tolerance, double found);
  void CheckLab(TPatient& patient, const TXmlAttributes& attributes, const std::string& name, int varId,
                double tolerance);
  void VerifyDx(TPatient& patient, char letter, const std::string& sel, int kind);
  void CheckDrug(TPatient& patient, const TXmlAttributes& attributes, int drugClass);
  void CheckMicroalbuminuria(TPatient& patient, const TXmlAttributes& attributes);
  static void Count(TTally& tally, bool right);
};

}  // namespace orvex
