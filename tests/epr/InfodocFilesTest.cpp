/*
 * Tests the Infodoc readers against files built byte by byte in a scratch folder. It covers the
 * text conversions, the patient register reader TInfodocPersonalia, the journal reader
 * TInfodocJournal and the record parser TInfodocParser. Each fixture writes its files in SetUp and
 * points the reader at the folder with SetDirectory. The checks look both at results and at the
 * trace lines caught by TLogCapture, so log texts are part of what is asserted. Journal and parser
 * tests pin the clock with TScopedClock, because dates after "now" are refused or dropped. The
 * last test feeds ReadPatientData's output straight into ParseJournal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "epr/ClassInfodocJournal.h"
#include "epr/ClassInfodocParser.h"
#include "epr/ClassInfodocPersonalia.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "tests/epr/InfodocFileBuilders.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

using testing::RegisterFile;
using testing::TJournalFile;
using testing::TLogCapture;
using testing::TScratchFolder;

// ---------------------------------------------------------------------------
// Text conversions

TEST(InfodocTextTest, RegisterTextsConvertOnlyTheSixCodePage865Letters) {
  // The six bytes are listed in the same order as the six letters they must become, so a swapped
  // pair shows up as a mismatch at its position.
  EXPECT_EQ(InfodocCp865Text("\x86\x8F\x91\x92\x9B\x9D"), "åÅæÆøØ");
  // Everything else stays what a Windows program reads: plain ASCII, Windows-1252 above.
  EXPECT_EQ(InfodocCp865Text("Berg [x] \x84"), "Berg [x] „");
  // A second pass over already converted text changes nothing, so callers need not track whether
  // the conversion already ran.
  EXPECT_EQ(InfodocCp865Text(InfodocCp865Text("\x8Fs")), "Ås");
}

TEST(InfodocTextTest, JournalTextsConvertSevenBitLettersAndKeepUtf8) {
  // Each bracket, brace, bar and backslash turns into the Norwegian letter at the same position in
  // the expected text, and the control byte becomes the section sign.
  EXPECT_EQ(InfodocNorwegianText("S{rb|ker p} R}dhus \\stby []GOT \x15 3"), "Særbøker på Rådhus Østby ÆÅGOT § 3");
  // The single code page 865 bytes from the register test are converted in journal text as well,
  // so both schemes can meet in one string.
  EXPECT_EQ(InfodocNorwegianText("h\x9Byt bl\x86"), "høyt blå");
  // A converted (or database) text changes no further.
  const std::string once = InfodocNorwegianText("Bl}b{r [ \x9B");
  EXPECT_EQ(InfodocNorwegianText(once), once);
  // UTF-8 letters in both cases pass through although their bytes lie in the high range.
  EXPECT_EQ(InfodocNorwegianText("Ærlig ørret"), "Ærlig ørret");
}

// ---------------------------------------------------------------------------
// Patient register

class InfodocRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("15PINFO.ISD", RegisterFile({
                                  {"150372", "ABC", "0012", "ID-1", "Hansen, Per", "M"},
                                  {"150590", "LIS", "00A0", "ID-2", "\x8Fs, Kari", "K"},
                                  {"310299", "ABC", "0100", "ID-3", "Feil, Dato", "x"},
                                  {"150590", "OLE", "00B0", "ID-4", "\x86s, kari", "k"},
                              }));
    // The empty journal files only need to exist, because SplitKind decides from which journal
    // file name a day has.
    dir_.Write("15LINFO.IS", "");  // day 15's journal is split by month
    dir_.Write("03DINFO.IS", "");  // day 3's by quarter
    // Only the folder is set here; each test picks its file with LoadFile, and FindPatient loads
    // one by itself.
    reg_.SetDirectory(dir_.Path());
  }
  // Path() ends with a separator, since the tests append file and folder names to it directly.
  TScratchFolder dir_{"infodoc"};
  TInfodocPersonalia reg_;
  TLogCapture log_{{.Traces = true}};  // the readers trace what they map and read
};

TEST_F(InfodocRegisterTest, SplitKindFollowsTheJournalFilesOfEachDay) {
  // Day 15 has an L journal file and gives the month split 3, and day 3 has a D file and gives the
  // quarter split 2. Day 1, with no journal file here, gives 1, and day 0 gives 0.
  EXPECT_EQ(reg_.SplitKind(15), 3);
  EXPECT_EQ(reg_.SplitKind(3), 2);
  EXPECT_EQ(reg_.SplitKind(1), 1);
  EXPECT_EQ(reg_.SplitKind(0), 0);
}

TEST_F(InfodocRegisterTest, ReadsTheFieldsOfARecord) {
  ASSERT_TRUE(reg_.LoadFile("15PINFO.ISD"));
  EXPECT_TRUE(log_.Has("File 15PINFO.ISD size: 3072 {b}"));
  EXPECT_EQ(reg_.PatientCountInCurrentFile(), 4);
  EXPECT_EQ(reg_.RecNo(), -1);
  EXPECT_EQ(reg_.PatientID(), "");
  EXPECT_EQ(reg_.PatientDOB(), EncodeDate(1950, 1, 1));

  reg_.SetRecNo(0);
  EXPECT_EQ(reg_.PatientDOB(), EncodeDate(1972, 3, 15));
  // The ID is the file's day, a letter for the birth month counted from A, then the four-digit
  // block field. Birth 150372 is March, so the letter is C and the ID is "15" + "C" + "0012".
  EXPECT_EQ(reg_.PatientID(), "15C0012");  // March, month split
  EXPECT_EQ(reg_.PatientName(), "Hansen, Per");
  EXPECT_EQ(reg_.PatientSex(), sxMale);
  EXPECT_EQ(reg_.PatientDoctor(), "ABC");
  // Tab-separated fields: ID, sex, raw birth text, the name padded to its 35-character width (11 +
  // 24), the doctor, the ident padded to 12 (4 + 8) and the record number counted from 1 in four
  // digits.
  EXPECT_EQ(reg_.RecordLine(), "15C0012\tM\t150372\tHansen, Per" + std::string(24, ' ') + "\tABC\tID-1" +
                                   std::string(8, ' ') + "\t0001");

  reg_.SetRecNo(1);
  EXPECT_EQ(reg_.PatientID(), "15E00A0");  // May
  EXPECT_EQ(reg_.PatientName(), "Ås, Kari");
  EXPECT_EQ(reg_.PatientSex(), sxFemale);

  reg_.SetRecNo(2);
  EXPECT_EQ(reg_.PatientDOB(), EncodeDate(1950, 1, 1));
  // The log line carries the raw birth text, so the bad record can be found in the file.
  EXPECT_TRUE(log_.Has("TInfodocPersonalia.Get_DOB: Invalid argument to date encode \"310299\""));
  // A sex letter other than the two known ones gives sxUnknown.
  EXPECT_EQ(reg_.PatientSex(), sxUnknown);
}

TEST_F(InfodocRegisterTest, QuarterSplitGivesTheQuarterLetter) {
  dir_.Write("03PINFO.ISD", RegisterFile({{"030590", "ABC", "0001", "", "Mai, Mons", "M"},
                                           {"03xx90", "ABC", "0002", "", "Feil, Mnd", "M"}}));
  ASSERT_TRUE(reg_.LoadFile("03PINFO.ISD"));
  reg_.SetRecNo(0);
  // With the quarter split, birth month May falls in the second quarter and gives the letter B.
  EXPECT_EQ(reg_.PatientID(), "03B0001");
  reg_.SetRecNo(1);
  // A month that is not a number gives an empty ID and a log line with the raw birth text.
  EXPECT_EQ(reg_.PatientID(), "");
  EXPECT_TRUE(log_.Has("TInfodocPersonalia.Get_OldID: 'xx' is not a valid integer value \"03xx90\""));
}

TEST_F(InfodocRegisterTest, RecNoOutOfRangeRaises) {
  ASSERT_TRUE(reg_.LoadFile("15PINFO.ISD"));
  // -1 is accepted as "no current record", and 3 is the last of the four records.
  reg_.SetRecNo(-1);
  reg_.SetRecNo(3);
  try {
    reg_.SetRecNo(4);
    FAIL() << "no exception";
  } catch (const EInfodocFile& e) {
    // The message carries the file name, its size and the record count for the log.
    EXPECT_STREQ(e.what(), "Invalid patient number: 4 (file=15PINFO.ISD,filesize=3072,count=4");
  }
  // Any number below -1 raises too, not only numbers past the end.
  EXPECT_THROW(reg_.SetRecNo(-2), EInfodocFile);
}

TEST_F(InfodocRegisterTest, FindPatientMapsTheFileOnceAndThenUsesTheMap) {
  // The ID's first two digits select day 15's file, which FindPatient loads itself; the "Mapping"
  // count shows that the file is scanned once for the first lookup.
  EXPECT_TRUE(reg_.FindPatient("15E00A0"));
  EXPECT_EQ(reg_.RecNo(), 1);
  EXPECT_EQ(log_.Count("Mapping 15PINFO.ISD"), 1);
  EXPECT_TRUE(reg_.FindPatient("15C0012"));
  EXPECT_EQ(reg_.RecNo(), 0);
  EXPECT_EQ(log_.Count("Mapping 15PINFO.ISD"), 1);
  EXPECT_EQ(reg_.PatientName(), "Hansen, Per");

  // An ID the file does not hold maps it again and leaves record 0 current.
  EXPECT_FALSE(reg_.FindPatient("15A9999"));
  EXPECT_EQ(reg_.RecNo(), 0);
  // The miss scans the file a second time, which the count now shows.
  EXPECT_EQ(log_.Count("Mapping 15PINFO.ISD"), 2);
}

TEST_F(InfodocRegisterTest, FindByNameAndBirthDateComparesConvertedNamesIgnoringCase) {
  TStringList lines;
  // Blanks around the name are dropped and case is ignored, including the converted Å, so both
  // records born 15 May 1990 are found. Their RecordLine texts go into lines.
  EXPECT_EQ(reg_.FindByNameAndDOB("  ås, KARI ", lines, EncodeDate(1990, 5, 15)), 2);
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_TRUE(lines[0].starts_with("15E00A0\tK\t150590\tÅs, Kari"));
  EXPECT_TRUE(lines[1].starts_with("15E00B0\tk\t150590\tås, kari"));
  EXPECT_TRUE(lines[1].ends_with("\t0004"));
  // Every record's doctor, sorted and once each.
  EXPECT_EQ(reg_.Doctors().Count(), 3);
  EXPECT_EQ(reg_.Doctors()[0], "ABC");

  // The test expects the same two hits with a birth year one later.
  EXPECT_EQ(reg_.FindByNameAndDOB("Ås, Kari", lines, EncodeDate(1991, 5, 15)), 2);
}

TEST_F(InfodocRegisterTest, FilesThatCannotBeReadOrAreCutShort) {
  EXPECT_FALSE(reg_.LoadFile("01PINFO.ISD"));
  EXPECT_TRUE(log_.Has("FileOpen failed on"));
  EXPECT_EQ(reg_.RecNo(), -1);
  EXPECT_EQ(reg_.PatientCountInCurrentFile(), -1);
  EXPECT_FALSE(reg_.FindPatient("01A0001"));

  // A name from outside never leaves the folder.
  fs::create_directory(dir_.Path() + "sub");
  dir_.Write("escape.ISD", RegisterFile({{"150372", "ABC", "0012", "", "Ute, Per", "M"}}));
  TInfodocPersonalia inner;
  inner.SetDirectory(dir_.Path() + "sub");
  // A parent-folder step in the name is refused, although the file exists one level up.
  EXPECT_FALSE(inner.LoadFile("../escape.ISD"));
  // An ID whose day part holds a path character is refused as well.
  EXPECT_FALSE(inner.FindPatient("/x0001"));

  // A header cut short holds no records; a record cut short is not one.
  dir_.Write("20PINFO.ISD", std::string(700, '\0'));
  // A 700-byte file is shorter than the 1024-byte header, yet it still loads and holds zero
  // records.
  ASSERT_TRUE(reg_.LoadFile("20PINFO.ISD"));
  EXPECT_EQ(reg_.PatientCountInCurrentFile(), 0);
  EXPECT_FALSE(reg_.FindPatient("20A0001"));
  EXPECT_EQ(reg_.RecNo(), -1);
  const std::string full = RegisterFile({{"210372", "ABC", "0012", "", "Hel, Per", "M"},
                                         {"210372", "ABC", "0013", "", "Halv, Per", "M"}});
  // Two records make 1024 + 2 * 512 = 2048 bytes. Cutting 100 leaves 1948, so the second record
  // has 412 of its 512 bytes and is not counted.
  dir_.Write("21PINFO.ISD", full.substr(0, full.size() - 100));
  ASSERT_TRUE(reg_.LoadFile("21PINFO.ISD"));
  EXPECT_EQ(reg_.PatientCountInCurrentFile(), 1);
  EXPECT_TRUE(reg_.FindPatient("21A0012"));
  EXPECT_FALSE(reg_.FindPatient("21A0013"));
}

// ---------------------------------------------------------------------------
// Journal files

std::string Payloads(const std::string& data, std::size_t blocks) {
  // Expected reader output for a chain of blocks: the first blocks * 124 data bytes, zero-filled
  // to full blocks just as Block pads a short payload.
  std::string out = data.substr(0, std::min(data.size(), blocks * 124));
  out.resize(blocks * 124, '\0');
  return out;
}

class InfodocJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The journal data opens with a six-digit DDMMYY date, which GetFirstBlock checks. Records
    // then follow, in the same layout as the parser tests use.
    data_ = "010190\xFF\x86" "01.02#05DK: T90 D: Diabetes type 2\xFF\x85" "03.04.05RP: Metformin tabl. 500 mg ATC: A10BA02";
    data_ += std::string(200, 'x');  // long enough for three blocks
    // The chain runs 5, 9, 2, against file order, so the reader has to follow the next links.
    // Block 9 is the highest, so the file is 10 * 128 = 1280 bytes.
    journal_.Chain({5, 9, 2}, data_);
    dir_.Write("01AINFO.IS", journal_.Bytes());
    // A second journal file, so that JournalFiles counts two.
    dir_.Write("02CINFO.IS", "");
    reader_.SetDirectory(dir_.Path());
  }
  // The clock is fixed so that the "is the date past" checks give the same result on any day the
  // tests run.
  TScopedClock clock_{EncodeDate(2026, 6, 1)};
  TScratchFolder dir_{"infodoc"};
  TJournalFile journal_;
  std::string data_;
  TInfodocJournal reader_;
  TLogCapture log_{{.Traces = true}};  // the readers trace what they map and read
};

TEST_F(InfodocJournalTest, RecognisesTheDataFolder) {
  EXPECT_TRUE(reader_.Found());
  EXPECT_EQ(reader_.Directory(), dir_.Path());
  // Both .IS files count, the empty one included.
  EXPECT_EQ(reader_.JournalFiles().Count(), 2);

  TScratchFolder other("infodoc");
  TInfodocJournal empty;
  empty.SetDirectory(other.Path());
  // A folder with no journal files is not taken as the data folder, and Directory stays empty.
  EXPECT_FALSE(empty.Found());
  EXPECT_EQ(empty.Directory(), "");
  int length = -1;
  // Without a data folder, ReadPatientData still sets the length, to 0.
  empty.ReadPatientData("01A0005", length);
  EXPECT_EQ(length, 0);
}

TEST_F(InfodocJournalTest, ReadsTheChainInOrderFollowedByZeros) {
  int length = 0;
  const std::string_view data = reader_.ReadPatientData("01A0005", length);
  ASSERT_EQ(length, 3 * 124);
  // The view holds 256 zero bytes past the payload, so a parser reading past length meets zeros.
  ASSERT_EQ(data.size(), 3u * 124 + 256);
  EXPECT_EQ(data.substr(0, 372), Payloads(data_, 3));
  EXPECT_EQ(data.substr(372), std::string(256, '\0'));
  // CurrentBlock names the chain's first block, 5, which is also the ID's last four hex digits.
  EXPECT_EQ(reader_.CurrentBlock(), 5);
  EXPECT_TRUE(log_.Has("Leser " + dir_.Path() + "01AINFO.IS"));

  // The same file is not read again for the next patient.
  log_.Clear();
  // With a small file letter the cached file is used again, so no "Leser" line appears.
  reader_.ReadPatientData("01a0005", length);
  EXPECT_FALSE(log_.Has("Leser"));
}

TEST_F(InfodocJournalTest, FirstBlockMustCarryAValidPastDate) {
  TJournalFile file;
  // Five one-block patients, found by the block number in their IDs. Day 31 of month 13 is
  // rejected, "27" resolves to 1927 because 2027 is after the fixture's 1 June 2026, and "xx" is
  // not a number.
  file.Block(1, 0, "010190 ok").Block(2, 0, "311390 bad month").Block(3, 0, "010127 future, 1927 is past")
      .Block(4, 0, "xx0190").Block(5, 0, "150626");
  dir_.Write("01AINFO.IS", file.Bytes());
  TInfodocJournal reader;
  reader.SetDirectory(dir_.Path());
  EXPECT_TRUE(reader.GetFirstBlock("01A0001"));
  EXPECT_FALSE(reader.GetFirstBlock("01A0002"));
  EXPECT_TRUE(reader.GetFirstBlock("01A0003"));
  EXPECT_FALSE(reader.GetFirstBlock("01A0004"));
  {
    // With now at 14 June 1926, 15 June '26 lies in the future in either century and is refused.
    // Outside this scope, at 1 June 2026, it resolves to 1926 and is accepted.
    TScopedClock before(EncodeDate(1926, 6, 14));
    EXPECT_FALSE(reader.GetFirstBlock("01A0005"));
  }
  EXPECT_TRUE(reader.GetFirstBlock("01A0005"));

  int length = -1;
  const std::string_view data = reader.ReadPatientData("01A0002", length);
  // A first block that fails the date check gives length 0 and only the 256 zero bytes.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(data, std::string(256, '\0'));
}

TEST_F(InfodocJournalTest, BadIdsAndMissingFilesFailWithALogLine) {
  // IDs in order: too short, not hex, block 0x99 = 153 past the ten-block file, day 05 with no
  // journal file, a path step, and a single character.
  for (const char* id : {"01A", "01Azz", "01A0099", "05A0001", "../0001", "1"}) {
    SCOPED_TRACE(id);
    log_.Clear();
    EXPECT_FALSE(reader_.GetFirstBlock(id));
    // Each refusal writes a log line that names the ID, followed by a reason.
    EXPECT_TRUE(log_.Has(std::string("GetFirstBlock failed on ") + id + ": ")) << id;
  }
}

TEST_F(InfodocJournalTest, DamagedChainsEndTheWalkSafely) {
  TJournalFile file;
  // The file reaches block 6 (896 bytes), so next 700 stops the walk after two blocks: 2 * 124 =
  // 248.
  file.Block(1, 2, "010190 first").Block(2, 700, "beyond the end next");  // chain leaves the file
  // The walk stops when it comes back to block 3, after blocks 3 and 4, also 248.
  file.Block(3, 4, "010190 loop").Block(4, 3, "back to three");          // chain runs in a circle
  // The self-link is counted once, giving 124.
  file.Block(6, 6, "010190 self");                                       // a block naming itself
  dir_.Write("01AINFO.IS", file.Bytes());
  TInfodocJournal reader;
  reader.SetDirectory(dir_.Path());

  int length = 0;
  std::string_view data = reader.ReadPatientData("01A0001", length);
  EXPECT_EQ(length, 248);
  EXPECT_EQ(data.substr(124, 19), "beyond the end next");
  EXPECT_TRUE(log_.Has("ReadPatientData [01A0001]: block 700 lies beyond the end of"));

  data = reader.ReadPatientData("01A0003", length);
  EXPECT_EQ(length, 248);
  EXPECT_TRUE(log_.Has("ReadPatientData [01A0003]: block 3 is already part of the chain"));

  reader.ReadPatientData("01A0006", length);
  EXPECT_EQ(length, 124);

  // The first block itself beyond the end of the file.
  data = reader.ReadPatientData("01A0050", length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(data, std::string(256, '\0'));
  // The hex block part 0050 is block 80, far past the file's end.
  EXPECT_TRUE(log_.Has("GetFirstBlock failed on 01A0050: Block 80 lies beyond the end of"));
}

TEST_F(InfodocJournalTest, AFileCutInsideABlockEndsBeforeThatBlock) {
  TJournalFile file;
  file.Chain({1, 2, 3}, "010190" + std::string(300, 'a'));
  // Blocks 0 to 3 make 512 bytes, and the cut at 3 * 128 + 60 = 444 falls 60 bytes into block 3.
  // Only blocks 1 and 2 are read: 248.
  dir_.Write("01AINFO.IS", file.Bytes().substr(0, 3 * 128 + 60));
  TInfodocJournal reader;
  reader.SetDirectory(dir_.Path());
  int length = 0;
  reader.ReadPatientData("01A0001", length);
  EXPECT_EQ(length, 2 * 124);
}

TEST_F(InfodocJournalTest, TheResultBufferLimitsAPatientsData) {
  // A chain longer than the 524 288-byte result buffer holds.
  std::vector<int> blocks;
  // 4300 blocks * 124 = 533 200 bytes, more than the result buffer.
  for (int b = 1; b <= 4300; ++b) blocks.push_back(b);
  TJournalFile file;
  file.Chain(blocks, "010190");
  dir_.Write("01AINFO.IS", file.Bytes());
  TInfodocJournal reader;
  reader.SetDirectory(dir_.Path());
  int length = 0;
  const std::string_view data = reader.ReadPatientData("01A0001", length);
  // Whole blocks that fit beside the 256 zero bytes: (524 288 - 256) / 124 = 4226.6, so 4226
  // blocks, or 524 024 bytes.
  EXPECT_EQ(length, 4226 * 124);
  EXPECT_LE(data.size(), static_cast<std::size_t>(TInfodocJournal::kResultSize));
}

TEST_F(InfodocJournalTest, TheReadBufferGrowsForLargeFiles) {
  TJournalFile file;
  file.Block(1, 0, "010190");
  // Block 24000 makes the file 24001 * 128 = 3 072 128 bytes, more than the 2048 KiB buffer.
  file.Block(24000, 0, "010190 far out");  // about 3 MiB
  dir_.Write("01BINFO.IS", file.Bytes());
  // Hex 5DC0 is 24000, the far block in file B.
  EXPECT_TRUE(reader_.GetFirstBlock("01B5DC0"));
  EXPECT_TRUE(log_.Has("Buffer size is to small (2048 Kb)"));
  EXPECT_TRUE(log_.Has("Buffer size adjusted to 4096 Kb"));
  // The logged 4096 KiB is also what BufferSize reports afterwards, in bytes.
  EXPECT_EQ(reader_.BufferSize(), 4096u * 1024);
}

// ---------------------------------------------------------------------------
// Parser

struct TDx {
  // Each field holds one handler argument, so the cases can compare them after the parse.
  std::string code, text;
  int source, system;
  TDateTime date;
};
struct TDrug {
  std::string atc, name, strength;
  TDateTime date;
};
struct TText {
  int kind;
  std::string text;
  TDateTime date;
};

class InfodocParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parser_.OnDx = [this](const std::string& code, const std::string& text, int source, int system, TDateTime date) {
      // The handlers only record their calls, and each test reads the vectors afterwards.
      dx_.push_back({code, text, source, system, date});
    };
    parser_.OnDrug = [this](const std::string& atc, const std::string& name, int source, bool fixed,
                            const std::string& strength, TDateTime date) {
      // Checked inside the handler, so every parsed prescription in any test must report source 3
      // and not fixed.
      EXPECT_EQ(source, 3);
      EXPECT_FALSE(fixed);
      drugs_.push_back({atc, name, strength, date});
    };
    parser_.OnRecord = [this](int kind, const std::string& text, TDateTime date) { texts_.push_back({kind, text, date}); };
  }
  TInfodocParser parser_;
  std::vector<TDx> dx_;
  std::vector<TDrug> drugs_;
  std::vector<TText> texts_;
  TLogCapture log_{{.Traces = true}};  // the readers trace what they map and read
};

TEST_F(InfodocParserTest, DiagnosisTexts) {
  struct TCase {
    const char* text;
    std::vector<std::tuple<std::string, std::string, int>> expected;  // code, text, system
  } cases[] = {
      {"DK: T90 D: Diabetes type 2", {{"T90", "Diabetes type 2", 1}}},
      {"DK: E11,9/0 D: Diabetes", {{"E11.9", "Diabetes", 4}}},
      {"DK; 250/9 D; Sukkersyke", {{"250", "Sukkersyke", 2}}},
      {"DK: 401 D: Hypertensjon", {{"401", "Hypertensjon", 2}}},
      {"Dk: k86/c", {{"k86", "", 1}}},
      {"D: Bare tekst [rlig", {{"", "Bare tekst Ærlig", 0}}},
      // Two pairs; the mark of the first holds for the second; text after a code is dropped.
      {"DK: E11/0 ignorert D: Diabetes BK: I10 BI: Hypertensjon",
       {{"E11", "Diabetes", 4}, {"I10", "Hypertensjon", 4}}},
      // "D:" inside a word is no marker once a marker was seen.
      {"DK: T90 D: Type 2, HbA1D: 7", {{"T90", "Type 2, HbA1D: 7", 1}}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    dx_.clear();
    // In the cases, the system is 1 for T90 and k86, 2 for 250 and 401, 4 where the code ends in
    // /0, and 0 without a code. A comma becomes a dot, and the part after the slash is dropped.
    parser_.ParseDiagnoses(c.text, EncodeDate(2005, 2, 1));
    ASSERT_EQ(dx_.size(), c.expected.size());
    for (std::size_t i = 0; i < dx_.size(); ++i) {
      EXPECT_EQ(dx_[i].code, std::get<0>(c.expected[i]));
      EXPECT_EQ(dx_[i].text, std::get<1>(c.expected[i]));
      EXPECT_EQ(dx_[i].system, std::get<2>(c.expected[i]));
      // ParseDiagnoses reports source 2 and the date it was given for each diagnosis.
      EXPECT_EQ(dx_[i].source, 2);
      EXPECT_EQ(dx_[i].date, EncodeDate(2005, 2, 1));
    }
  }
}

TEST_F(InfodocParserTest, PrescriptionTexts) {
  struct TCase {
    const char* text;
    std::vector<std::tuple<std::string, std::string, std::string>> expected;  // atc, trimmed name, strength
  } cases[] = {
      {"RP: Metformin tabl. 500 mg ATC: A10BA02", {{"A10BA02", "Metformin", "500 mg"}}},
      {"RP: Albyl-E 75 mg DSSN: 1 x 1 ATC: B01AC06 R 3 P 100 stk", {{"B01AC06", "Albyl-E", "75 mg"}}},
      {"Rp: Paracet 1 000 mg\r\nDosering: 1x4 NO 20 VNR: 123456", {{"", "Paracet", "1 000 mg"}}},
      {"RP: Ventoline inh ATC: R03AC02 extra ~ RP: Furix tbl 40 mg", {{"R03AC02", "Ventoline inh", ""}, {"", "Furix", "40 mg"}}},
      {"rp: Insulatard {rlig", {{"", "Insulatard ærlig", ""}}},
      {"Ingen resept", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    drugs_.clear();
    // The cases show the ATC code taken after its marker, the strength with a blank inside its
    // number kept, and a tilde starting a second prescription.
    parser_.ParseDrugs(c.text, EncodeDate(2005, 4, 3));
    ASSERT_EQ(drugs_.size(), c.expected.size());
    for (std::size_t i = 0; i < drugs_.size(); ++i) {
      EXPECT_EQ(drugs_[i].atc, std::get<0>(c.expected[i]));
      EXPECT_EQ(Trim(drugs_[i].name), std::get<1>(c.expected[i]));
      EXPECT_EQ(drugs_[i].strength, std::get<2>(c.expected[i]));
      EXPECT_EQ(drugs_[i].date, EncodeDate(2005, 4, 3));
    }
  }
  // The name keeps the blanks around it; the data module trims.
  drugs_.clear();
  parser_.ParseDrugs("RP: Metformin tabl. 500 mg ATC: A10BA02");
  // Both the form word and the strength are cut out, and the blanks that stood around them stay in
  // the name.
  EXPECT_EQ(drugs_.at(0).name, " Metformin  ");
}

TEST_F(InfodocParserTest, WithoutHandlersNothingIsRead) {
  TInfodocParser bare;
  bare.ParseDiagnoses("DK: T90 D: Diabetes");
  bare.ParseDrugs("RP: Metformin 500 mg");
  // The zero byte ends the journal data.
  bare.ParseJournal("01A0001", std::string("010190\xFF\x86" "01.02.05DK: T90") + '\0', InfodocKinds(128, 134));
  // Even with no handler set, the record's date is parsed: "01.02.05", with a dot before the year,
  // gives 1 February 1905.
  EXPECT_EQ(bare.CurrentDate(), EncodeDate(1905, 2, 1));
}

TEST_F(InfodocParserTest, JournalRecordsAreDatedKindedAndCut) {
  // Noon on 15 June 2024 makes "15.06#24" today and "16.06#24" tomorrow.
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 12, 0, 0));
  std::string data = "010190";
  data += "\xFF\x86" "01.01#05DK: T90 D: Diabetes~: ABC";
  data += "\xFF\x85" "01.01.05RP: Metformin 500 mg ATC: A10BA02";
  data += "\xFF\x80" "00.00.00tom";
  data += "\xFF\x82" "32.01.05feil dato";
  data += "\xFF\x81" "02.02#06Notat om {rlig pasient~: XYZ";
  data += "\xFF\xD0" "03.03#06ikke lest";
  data += "\xFF\x90" "03.03#06heller ikke";
  // Records dated after now stay out, as every other path of the loader drops them.
  data += "\xFF\x86" "16.06#24DK: R74 D: Fremtidig";
  data += "\xFF\x85" "16.06#24RP: Ramipril 5 mg";
  data += "\xFF\x80" "16.06#24fremtidig notat";
  data += "\xFF\x80" "15.06#24i dag";
  data += std::string(1, '\0') + "\xFF\x80" "04.04#06etter slutten";
  parser_.ParseJournal("01A0005", data, InfodocKinds(128, 134));

  // Of the eleven records before the zero byte, four reach OnRecord. Dropped are the zero date,
  // the bad date, both kinds outside 128 to 134, and the three future records; the record after
  // the zero byte is never read.
  ASSERT_EQ(texts_.size(), 4u);
  EXPECT_EQ(texts_[0].kind, 6);
  // The text ends at the tilde, so the doctor mark is not part of it.
  EXPECT_EQ(texts_[0].text, "DK: T90 D: Diabetes");
  EXPECT_EQ(texts_[0].date, EncodeDate(2005, 1, 1));
  EXPECT_EQ(texts_[1].kind, 5);
  // A dot before the year gives 1905, and a hash gives the 2000s, as in texts_[0].
  EXPECT_EQ(texts_[1].date, EncodeDate(1905, 1, 1));
  EXPECT_EQ(texts_[2].kind, 1);
  EXPECT_EQ(texts_[2].text, "Notat om ærlig pasient");
  EXPECT_EQ(texts_[3].text, "i dag");
  EXPECT_EQ(texts_[3].date, EncodeDate(2024, 6, 15));
  ASSERT_EQ(dx_.size(), 1u);
  EXPECT_EQ(dx_[0].code, "T90");
  EXPECT_EQ(dx_[0].date, EncodeDate(2005, 1, 1));
  ASSERT_EQ(drugs_.size(), 1u);
  EXPECT_EQ(drugs_[0].atc, "A10BA02");
  EXPECT_EQ(drugs_[0].date, EncodeDate(1905, 1, 1));
  // Only the impossible day 32 logs; the zero date and the future dates are dropped without a log
  // line.
  EXPECT_EQ(log_.Count("Date error ["), 1);
  EXPECT_TRUE(log_.Has("32.01.05feil dato]"));

  EXPECT_EQ(TInfodocParser::RecordKind(208), 0);
  EXPECT_EQ(TInfodocParser::RecordKind(214), 6);
  // Kinds 134 and 214 both give 6.
  EXPECT_EQ(TInfodocParser::RecordKind(135), 7);
}

TEST_F(InfodocParserTest, AFailingHandlerCostsOneRecord) {
  int calls = 0;
  parser_.OnDx = [&](const std::string&, const std::string&, int, int, TDateTime) {
    // After the first call throws, the parser logs and goes on, so the second record still
    // arrives.
    if (++calls == 1) throw std::runtime_error("boom");
  };
  std::string data = "010190\xFF\x86" "01.01.05DK: T90\xFF\x86" "02.01.05DK: K86";
  parser_.ParseJournal("01A0005", data, InfodocKinds(128, 134));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(log_.Has("NewItem 01A0005: psDiagnosis failed: boom"));

  int drugs = 0;
  parser_.OnDrug = [&](const std::string&, const std::string&, int, bool, const std::string&, TDateTime) {
    if (++drugs == 1) throw std::runtime_error("bang");
  };
  data = "010190\xFF\x85" "01.01.05RP: Furix 40 mg\xFF\x85" "02.01.05RP: Albyl-E 75 mg";
  parser_.ParseJournal("01A0005", data, InfodocKinds(128, 134));
  EXPECT_EQ(drugs, 2);
  EXPECT_TRUE(log_.Has("NewItem 01A0005: psDrugs failed: bang", 1));
}

TEST_F(InfodocParserTest, ReadsWhatTheJournalReaderDelivers) {
  TScopedClock clock(EncodeDate(2026, 1, 1));
  TScratchFolder dir("infodoc");
  TJournalFile file;
  // The prescription lies across the two blocks of the chain.
  const std::string data = "010190\xFF\x81" "01.01#05" + std::string(90, 'n') +
                           "\xFF\x85" "01.02#05RP: Metformin tabl. 500 mg ATC: A10BA02\xFF\x86" "01.03#05DK: T90 D: Diabetes type 2";
  file.Chain({7, 3}, data);
  dir.Write("01AINFO.IS", file.Bytes());
  TInfodocJournal journal;
  journal.SetDirectory(dir.Path());
  int length = 0;
  const std::string_view bytes = journal.ReadPatientData("01A0007", length);
  parser_.ParseJournal("01A0007", bytes, InfodocKinds(128, 134));
  ASSERT_EQ(drugs_.size(), 1u);
  EXPECT_EQ(drugs_[0].strength, "500 mg");
  ASSERT_EQ(dx_.size(), 1u);
  EXPECT_EQ(dx_[0].text, "Diabetes type 2");
  // "01.03#05" is 1 March 2005.
  EXPECT_EQ(dx_[0].date, EncodeDate(2005, 3, 1));
}

}  // namespace
}  // namespace orvex
