/*
 * Defines the entries of a patient record (the TVMR owner): a base TVMREntry with GUID, date and
 * source, and subclasses for notes, blood pressure, diagnoses, drugs, lab values, goals,
 * procedures and same-day lab sets. Each entry renders three ways through virtual hooks: a
 * tab-separated text line (AppendBody, used by AsText, MatchText and regex searches), an XML row
 * (XmlStart, the subclass attributes, then XmlEnd), and an HTML table row (HtmlRow calls
 * HtmlCells, which builds on CommonCells). Assign copies fields between entries and SameAs
 * compares them to find duplicates. Entries are allocated from per-thread memory chunks through
 * the class's own operator new and delete.
 */
#include "vmr/HqVMREntries.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <random>

#include <sanitizer/asan_interface.h>
#include <unordered_map>
#include <vector>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqStrUtils.h"
#include "platform/TextEncoding.h"
#include "vmr/HqRegEx.h"

namespace orvex {

namespace {

// Norwegian texts of the record's rendering.
constexpr std::string_view kResChars = "tegn";
constexpr std::string_view kResBPShort = "BLTR";
constexpr std::string_view kResBP = "Blodtrykk";
constexpr std::string_view kResFromTextSearch = "fra fritekstsøk";
constexpr std::string_view kResComment = "<b>Kommentar:</b> ";
constexpr std::string_view kResGoal = "mål";
constexpr std::string_view kResFixed = "Fast";
constexpr std::string_view kResNo = "No";
constexpr std::string_view kResReit = "Reit";
constexpr std::string_view kResRef = "Ref";
constexpr std::string_view kResIndication = "Indikasjon";
constexpr std::string_view kResDose = "Dssn";
constexpr std::string_view kResStopped = "Seponert";
constexpr std::string_view kResReason = "Årsak";
constexpr std::string_view kResEmptySet = "(tomt datasett)";

// Dosage forms written into drug names by the EPRs.
constexpr std::string_view kFormPattern =
    "\\b((ENTERO|DEPOT)?TA?BL?(ETT)?|KAPS(EL)?|KREM|SALVE|NESESPR?(AY)?|OPPLØSN(ING)?|Ø(Y|R)EDR(ÅPER)?|MI(KS|X)T(UR)?)(\\b|$)";

// Counts every entry constructed on any thread; relaxed ordering is enough because only the
// running total is read.
std::atomic<std::uint64_t> gCreated{0};

// Text from the EPR placed into a page.
std::string Html(std::string_view text) { return XmlEscape(text); }

// 24 bytes hold any long long in decimal, which needs at most 20 characters including the sign.
void AppendInt(std::string& out, long long v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// Digits are collected lowest first, zero-padded to width, then copied out in reverse; for example
// 7 with width 2 gives "07". A negative value is written as 0, so -5 with width 4 gives "0000".
void AppendDigits(std::string& out, int value, int width) {
  char buf[12];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 11);
  while (n < width) buf[n++] = '0';
  while (n > 0) out += buf[--n];
}

// "YYYYMMDD": every text line starts with it.
void AppendCompactDate(std::string& out, TDateTime date) {
  // The year, month and day are written at widths 4, 2 and 2, so the date always takes exactly
  // eight characters.
  int y = 0, m = 0, d = 0;
  DecodeDate(date, y, m, d);
  AppendDigits(out, y, 4);
  AppendDigits(out, m, 2);
  AppendDigits(out, d, 2);
}

// Every attribute value is escaped, so that any name, code or note reads back.
void AppendAttr(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += "=\"";
  out += XmlEscape(value);
  out += '"';
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Every occurrence of part removed, without regard to case.
std::string RemoveAllText(std::string_view text, std::string_view part) {
  // Non-ASCII text goes to the library replace, which handles case folding beyond A to Z; the loop
  // below folds ASCII letters only.
  if (!IsAscii(text) || !IsAscii(part)) return StringReplace(text, part, "", rfReplaceAll | rfIgnoreCase);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A match at i skips the whole part; otherwise one character is copied. For example, removing
    // "500 mg" from "PARACET 500 MG" leaves "PARACET " for the caller to trim.
    bool hit = i + part.size() <= text.size();
    for (std::size_t k = 0; hit && k < part.size(); ++k) hit = LowerAscii(text[i + k]) == LowerAscii(part[k]);
    if (hit) {
      i += part.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The number a strength text begins with: digits kept, "," and "." as the
// decimal point, blanks and tabs skipped, anything else ends it; 0 when it
// does not convert.
double StrengthNumber(const std::string& strength) {
  // The cache is per thread, so lookups need no lock.
  thread_local std::unordered_map<std::string, double> cache;  // strengths repeat
  const auto it = cache.find(strength);
  if (it != cache.end()) return it->second;
  std::string number;
  for (char c : strength) {
    // For example "2,5 mg" collects "2.5" and stops at "m", giving 2.5; "mg" collects nothing and
    // gives 0.
    if (c >= '0' && c <= '9') number += c;
    else if (c == ',' || c == '.') number += '.';
    else if (c == ' ' || c == '\t') continue;
    else break;
  }
  double v = 0;
  if (!TryStrToFloat(number, v)) v = 0;
  // Clearing the whole cache at 4096 entries keeps its memory bounded without tracking which
  // entries are used.
  if (cache.size() >= 4096) cache.clear();
  cache.emplace(strength, v);
  return v;
}

THqRegEx& FormMatcher() {
  // The regex is compiled once per process; callers set a new subject on this shared instance each
  // time.
  static THqRegEx matcher{std::string_view(kFormPattern)};
  return matcher;
}

// A fast, per-thread source for entry GUIDs; nothing depends on their values.
std::uint64_t NextRandom() {
  // Each thread seeds its own state from random_device, so threads produce different sequences.
  thread_local std::uint64_t state = [] {
    std::random_device rd;
    return (std::uint64_t{rd()} << 32) ^ rd() ^ 0x9E3779B97F4A7C15ull;
  }();
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);  // splitmix64
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// ------------------------------------------------------------ entry memory

// The address sanitizer cannot tell a pooled entry from the chunk around it,
// so the pool marks for it what is not in use: a chunk's free space and every
// freed entry are poisoned, an entry handed out is unpoisoned. Without the
// sanitizer the marks compile to nothing.
constexpr std::size_t kChunkBytes = std::size_t{1} << 18;
// Entries larger than 16384 bytes (a sixteenth of a 256 KiB chunk) bypass the pool and use the
// global allocator.
constexpr std::size_t kLargestPooled = kChunkBytes / 16;

// The header sits at the very start of its chunk, so the chunk, and with it its count, can be
// found from the address of any entry inside it.
struct alignas(64) TChunk {
  // When this reaches 0 every entry in the chunk has been freed, and the chunk may be reset and
  // filled again.
  long Live = 0;  // entries in it not yet freed
  // Next and End bound the unused tail of the chunk; allocation only moves Next forward.
  char* Next = nullptr;
  char* End = nullptr;

  void Reset() {
    // Entries start just past the header and run to the chunk's end; the whole range is poisoned
    // until it is handed out.
    Next = reinterpret_cast<char*>(this) + sizeof(TChunk);
    End = reinterpret_cast<char*>(this) + kChunkBytes;
    ASAN_POISON_MEMORY_REGION(Next, static_cast<std::size_t>(End - Next));
  }
};

struct TPool {
  TChunk* Current = nullptr;
  std::vector<TChunk*> Chunks;

  // A fully freed chunk that is not the current one is reused first; a new chunk is allocated only
  // when none is free.
  TChunk* Fresh() {
    for (TChunk* c : Chunks) {
      if (c != Current && c->Live == 0) {
        c->Reset();
        return c;
      }
    }
    // Aligning the chunk to its own size makes its base address the entry address with the low 18
    // bits cleared.
    void* mem = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (mem == nullptr) throw std::bad_alloc();
    // The header is placement-constructed at the start of the raw memory; the chunk is never
    // freed.
    auto* c = new (mem) TChunk;
    c->Reset();
    Chunks.push_back(c);
    return c;
  }
};

// Pools are never freed: an entry may outlive the thread's other objects
// (a static patient freed at exit). The list keeps them reachable.
std::vector<TPool*>& AllPools() {
  // The vector is heap-allocated and never destroyed, so it survives static destruction at exit.
  static auto* pools = new std::vector<TPool*>;
  return *pools;
}

TPool& ThreadPool() {
  // Each thread creates its pool on first use and keeps it in this pointer.
  thread_local TPool* pool = nullptr;
  if (pool == nullptr) {
    static std::mutex lock;
    pool = new TPool;
    // Only the shared list of pools needs the lock; the pool itself is used by one thread.
    const std::lock_guard<std::mutex> guard(lock);
    AllPools().push_back(pool);
  }
  return *pool;
}

}  // namespace

void* TVMREntry::operator new(std::size_t size) {
  // Must use the same size test as operator delete, so a block is returned to the allocator it
  // came from.
  if (size > kLargestPooled) return ::operator new(size);
  const std::size_t requested = size;
  // Sizes are rounded up to 16 bytes, for example 40 to 48, so every entry stays 16-byte aligned
  // behind the 64-byte-aligned header.
  size = (size + 15) & ~std::size_t{15};
  TPool& pool = ThreadPool();
  TChunk* c = pool.Current;
  if (c != nullptr && c->Live == 0) c->Reset();  // all it held was freed: start over
  // A chunk with too little room left is replaced as the current one; the old chunk keeps its live
  // entries until they are freed.
  if (c == nullptr || static_cast<std::size_t>(c->End - c->Next) < size) c = pool.Current = pool.Fresh();
  void* p = c->Next;
  c->Next += size;
  ++c->Live;
  // Only the requested bytes are unpoisoned, so the rounding padding after an entry stays marked
  // as unused.
  ASAN_UNPOISON_MEMORY_REGION(p, requested);
  return p;
}

void TVMREntry::operator delete(void* p, std::size_t size) {
  if (p == nullptr) return;
  // The sized delete gets the same size that new got, so the threshold again decides whether the
  // block is pooled.
  if (size > kLargestPooled) {
    ::operator delete(p);
    return;
  }
  // Masking the address with the chunk size recovers the header, since every pooled entry lies
  // within its aligned chunk.
  auto* chunk = reinterpret_cast<TChunk*>(reinterpret_cast<std::uintptr_t>(p) & ~(kChunkBytes - 1));
  ASAN_POISON_MEMORY_REGION(p, (size + 15) & ~std::size_t{15});
  // Memory is not given back here; the chunk is reused by operator new or Fresh once its count
  // reaches 0.
  --chunk->Live;
}

// Maps a source number to its long name; numbers outside 0 to kSourceCount-1 give an empty string.
const std::string& SourceName(int source) {
  static const std::array<std::string, kSourceCount> names{
      "None", "Labdata", "DxData", "RxData", "Notes", "History", "Process", "Vital", "Text", "Survey",
      "CRFNote", "CRFDrug", "CRFDx", "CRFLab", "Calculated", "Analysis", "Abstracted", "UserInput", "TempData", "ADR"};
  static const std::string none;
  return source >= 0 && source < kSourceCount ? names[static_cast<std::size_t>(source)] : none;
}

// Short names appear in text lines and HTML cells; a number out of range gives "?".
const std::string& SourceShortName(int source) {
  static const std::array<std::string, kSourceCount> names{
      "-", "Lab", "Diag", "Rp", "Note", "Hist", "Proc", "Find", "Text", "CRF",
      "Comm", "CRx", "CDx", "CLab", "Calc", "NLP", "Abs", "Inp", "Temp", "ADR"};
  static const std::string unknown = "?";
  return source >= 0 && source < kSourceCount ? names[static_cast<std::size_t>(source)] : unknown;
}

const std::string& DxSystemName(int system) {
  static const std::array<std::string, 5> names{"NAME", "ICPC", "ICD-9", "ICD9-CM", "ICD-10"};
  static const std::string unknown = "?";
  return system >= 0 && system < 5 ? names[static_cast<std::size_t>(system)] : unknown;
}

const std::string& ComparatorSign(int comparator) {
  static const std::array<std::string, 9> signs{"", "=", ">=", ">", "<=", "<", ">>", "<<", "<>"};
  static const std::string none;
  // Only comparators 2 to 8 produce a sign; 0, 1 and out-of-range values give an empty string, so
  // the "=" in slot 1 is never returned.
  return comparator >= 2 && comparator <= 8 ? signs[static_cast<std::size_t>(comparator)] : none;
}

TGuid TGuid::Create() {
  // A random half per thread and a scrambled count: unique, and cheap enough
  // to make for every entry.
  thread_local const std::uint64_t base = NextRandom();
  TGuid g{base, NextRandom()};
  // Setting the version and variant bits makes ToString show "4" at the start of the third group
  // and 8, 9, A or B at the start of the fourth.
  g.Hi = (g.Hi & ~0xF000ull) | 0x4000ull;                         // version 4
  g.Lo = (g.Lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant 1
  return g;
}

std::string TGuid::ToString() const {
  char buf[40];
  // The high half fills the first three groups and the low half the last two, giving 38 characters
  // in braces, which fit the 40-byte buffer.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(Hi >> 32),
                static_cast<unsigned>(Hi >> 16 & 0xFFFF), static_cast<unsigned>(Hi & 0xFFFF),
                static_cast<unsigned>(Lo >> 48), static_cast<unsigned long long>(Lo & 0xFFFFFFFFFFFFull));
  return buf;
}

bool SameValue(double a, double b) {
  // The tolerance is relative, 1E-12 of the smaller magnitude, but never below 1E-12. For example,
  // 45000 and 45000.00000001 differ by 1E-8, which is within 4.5E-8, so they count as equal.
  const double eps = std::max(std::min(std::fabs(a), std::fabs(b)) * 1E-12, 1E-12);
  return a > b ? a - b <= eps : b - a <= eps;
}

// ---------------------------------------------------------------- TVMREntry

TVMREntry::TVMREntry(TVMR* owner, std::uint8_t source, TDateTime date, std::uint8_t entryType)
    : Guid(TGuid::Create()), EntryType(entryType), Source(source), Date(date), Owner(owner) {
  // Every constructor path, including those of the subclasses, passes through here, so the count
  // covers all entry types.
  gCreated.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t TVMREntry::CreatedCount() { return gCreated.load(std::memory_order_relaxed); }

// Every body starts with a tab, the source's short name and another tab; subclasses append their
// own fields after it.
void TVMREntry::AppendBodyStart(std::string& out) const {
  out += '\t';
  out += SourceShortName(Source);
  out += '\t';
}

void TVMREntry::AppendBody(std::string& out) const { AppendBodyStart(out); }

// A text line is the compact date followed by the body, for example "YYYYMMDD\tLab\t...".
std::string TVMREntry::AsText() const {
  std::string out;
  out.reserve(80);
  AppendCompactDate(out, Date);
  AppendBody(out);
  return out;
}

// The same body as AsText but without the date, so a pattern is not matched against the date
// digits.
std::string TVMREntry::MatchText() const {
  std::string out;
  out.reserve(72);
  AppendBody(out);
  return out;
}

// Returns an open row tag ending in a space; subclasses append their attributes, and XmlEnd closes
// the tag.
std::string TVMREntry::XmlStart(std::string_view patId) const {
  std::string out;
  out.reserve(128);
  out += "<row type=\"";
  AppendInt(out, EntryType);
  out += "\" ";
  AppendAttr(out, "patid", patId);
  out += " date=\"";
  out += IsoDate(Date);
  out += "\" ";
  return out;
}

std::string TVMREntry::XmlEnd() const {
  // The docid attribute is written only when DocId is set.
  if (DocId.empty()) return "/>";
  std::string out = " ";
  AppendAttr(out, "docid", DocId);
  out += "/>";
  return out;
}

std::string TVMREntry::AsXML(std::string_view patId) const { return XmlStart(patId) + XmlEnd(); }

// Guid and Owner are not copied, so the copy keeps its own identity and record.
void TVMREntry::Assign(const TVMREntry& other) {
  ShowDate = other.ShowDate;
  SortKey = other.SortKey;
  Comment = other.Comment;
  EntryType = other.EntryType;
  DocId = other.DocId;
  Source = other.Source;
  Date = other.Date;
  LastMatch = other.LastMatch;
  Highlight = other.Highlight;
  Duplicate = other.Duplicate;
}

std::string TVMREntry::NoteText() const { return {}; }

// The date cell is left empty when ShowDate is false, so rows that follow on the same date can
// hide it.
std::string TVMREntry::CommonCells() const {
  std::string out = "<td class=\"date\" valign=top width=70><nobr>";
  if (ShowDate) out += DateToStr(Date);
  out += "</nobr></td><td class=\"vmrsource\">";
  out += SourceShortName(Source);
  out += "</td>";
  return out;
}

std::string TVMREntry::HtmlCells() const { return CommonCells(); }

std::string TVMREntry::HtmlRow() const {
  // Highlighted entries get a lavender row background.
  std::string out = Highlight ? "<tr valign=\"top\" bgcolor=\"lavender\">" : "<tr valign=\"top\">";
  out += HtmlCells();
  out += "</tr>";
  return out;
}

// Two entries count as the same only with equal type, source and date; subclasses add their own
// field checks.
bool TVMREntry::SameAs(const TVMREntry* other) const {
  return other != nullptr && other->EntryType == EntryType && SameValue(other->Date, Date) &&
         other->Source == Source;
}

// The pattern is set on the matcher that EntryMatcher returns, and the body text becomes its
// subject. LastMatch holds the matched text, or is empty when nothing matched.
bool TVMREntry::Matches(std::string_view pattern) {
  THqRegEx& m = EntryMatcher();
  m.SetPattern(pattern);
  // One buffer for the match texts of a search: no allocation per entry.
  thread_local std::string text;
  text.clear();
  AppendBody(text);
  m.SetSubject(text);
  if (m.Match()) {
    LastMatch = m.MatchedText();
    return true;
  }
  LastMatch.clear();
  return false;
}

// Continues from the pattern and subject set by the last Matches call, so it should follow Matches
// on this entry with no other search in between.
bool TVMREntry::MatchNext() {
  THqRegEx& m = EntryMatcher();
  if (m.MatchAgain()) {
    LastMatch = m.MatchedText();
    return true;
  }
  LastMatch.clear();
  return false;
}

// kAnyDate means "now"; the result is in days, since dates are day counts.
double TVMREntry::DaysBefore(TDateTime aDate) const { return (aDate == kAnyDate ? Now() : aDate) - Date; }
bool TVMREntry::OlderThan(double days) const { return Now() - Date >= days; }
bool TVMREntry::NotOlderThan(double days) const { return Now() - Date <= days; }

// --------------------------------------------------------------- TTextEntry

TTextEntry::TTextEntry(TVMR* owner, std::uint8_t source, TDateTime date) : TVMREntry(owner, source, date, etText) {}

void TTextEntry::AppendBody(std::string& out) const {
  // Built for every note a text search visits: plain appends, no format parsing.
  AppendBodyStart(out);
  // The length is counted in UTF-8 characters, so "søk" counts 3 and not 4.
  AppendInt(out, static_cast<long long>(Utf8Length(Text)));
  out += ' ';
  out += kResChars;
  out += '\t';
  out += Text;
}

std::string TTextEntry::AsXML(std::string_view patId) const {
  std::string out = XmlStart(patId);
  AppendAttr(out, "note", Text);
  return out + XmlEnd();
}

void TTextEntry::Assign(const TVMREntry& other) {
  TVMREntry::Assign(other);
  // The cast fails when other is of another class; then only the base fields are copied.
  if (const auto* o = dynamic_cast<const TTextEntry*>(&other)) {
    MarkedText = o->MarkedText;
    Text = o->Text;
  }
}

std::string TTextEntry::HtmlCells() const {
  std::string cell = "<td class=\"note\">";
  // Escaping comes first, so the "<br>" inserted for each paragraph mark is not escaped again.
  cell += StringReplace(Html(Text), "¶", "<br>");
  cell += "</td>";
  return CommonCells() + HtmlTagger().Highlight(cell);
}

bool TTextEntry::SameAs(const TVMREntry* other) const {
  if (!TVMREntry::SameAs(other)) return false;
  // The base check has already required the same EntryType, which this cast relies on; the same
  // holds for the other SameAs overrides.
  return AnsiSameText(static_cast<const TTextEntry*>(other)->Text, Text);
}

// ----------------------------------------------------------------- TBPEntry

TBPEntry::TBPEntry(TVMR* owner, std::uint8_t source, TDateTime date) : TVMREntry(owner, source, date, etBP) {}

void TBPEntry::AppendBody(std::string& out) const {
  AppendBodyStart(out);
  // Produces for example "BLTR\tBlodtrykk 120/80 mmHg" after the body start.
  FormatTo(out, "%s\t%s %d/%d mmHg", {kResBPShort, kResBP, Systolic, Diastolic});
}

std::string TBPEntry::AsXML(std::string_view patId) const {
  return XmlStart(patId) + Format("sbp=\"%d\" dbp=\"%d\"", {Systolic, Diastolic}) + XmlEnd();
}

void TBPEntry::Assign(const TVMREntry& other) {
  TVMREntry::Assign(other);
  if (const auto* o = dynamic_cast<const TBPEntry*>(&other)) {
    Systolic = o->Systolic;
    Diastolic = o->Diastolic;
  }
}

std::string TBPEntry::HtmlCells() const {
  return CommonCells() +
         Format("<td class=\"bp\">%s <span class=\"val\">%d/%d</span> mmHg</td>", {kResBP, Systolic, Diastolic});
}

bool TBPEntry::SameAs(const TVMREntry* other) const {
  if (!TVMREntry::SameAs(other)) return false;
  const auto* o = static_cast<const TBPEntry*>(other);
  return o->Systolic == Systolic && o->Diastolic == Diastolic;
}

// ----------------------------------------------------------------- TDxEntry

TDxEntry::TDxEntry(TVMR* owner, std::uint8_t source, TDateTime date) : TVMREntry(owner, source, date, etDx) {}

// Produces, for example, "K86/1\tName" for code K86 in system 1.
void TDxEntry::AppendBody(std::string& out) const {
  AppendBodyStart(out);
  out += Code;  // "%s/%x\t%s"
  out += '/';
  // Systems 0 to 15 are written as one hex digit; larger values go through IntToHex.
  if (System < 16) out += "0123456789ABCDEF"[System];
  else out += IntToHex(System, 1);
  out += '\t';
  out += Name;
}

std::string TDxEntry::AsXML(std::string_view patId) const {
  std::string out = XmlStart(patId);
  // The system number is written only next to a code.
  if (!Code.empty()) {
    AppendAttr(out, "dxcode", Code);
    out += " dxsystem=\"";
    AppendInt(out, System);
    out += '"';
  }
  if (!Name.empty()) {
    out += ' ';
    AppendAttr(out, "dxname", Name);
  }
  return out + XmlEnd();
}

void TDxEntry::Assign(const TVMREntry& other) {
  TVMREntry::Assign(other);
  if (const auto* o = dynamic_cast<const TDxEntry*>(&other)) {
    Code = o->Code;
    System = o->System;
    Name = o->Name;
    Tentative = o->Tentative;
  }
}

std::string TDxEntry::HtmlCells() const {
  std::string name = Html(Name);
  // Entries whose DocId is "VIPR" are labelled as found by free-text search.
  if (DocId == "VIPR") {
    name += " - <i>";
    name += kResFromTextSearch;
    name += "</i>";
  }
  if (!Comment.empty()) {
    name += "; ";
    name += kResComment;
    name += Html(Comment);
  }
  // Tentative diagnoses get their own CSS class; the system name is shown in small grey type after
  // the name.
  const std::string cell =
      Format("<td class=\"%s\" width=\"90%%\"><b>%s</b> %s <font size=\"1\" color=\"silver\">%s</font></td>",
             {Tentative ? "dxtentative" : "dx", Html(Code), name, DxSystemName(System)});
  return CommonCells() + HtmlTagger().Highlight(cell);
}

bool TDxEntry::SameAs(const TVMREntry* other) const {
  if (!TVMREntry::SameAs(other)) return false;
  const auto* o = static_cast<const TDxEntry*>(other);
  return o->System == System && AnsiSameText(o->Code, Code) && AnsiSameText(o->Name, Name);
}

// ----------------------------------------------------------- TDrugBaseEntry

void TDrugBaseEntry::SetAtcCode(std::string_view code) {
  // Letters are uppercased and anything other than A to Z and 0 to 9 is dropped, so "c09 aa02"
  // becomes "C09AA02". Characters collect in a 64-byte buffer that is flushed when it fills.
  char buf[64];
  std::size_t n = 0;
  AtcCode.clear();
  for (char c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) continue;
    buf[n++] = c;
    if (n == sizeof buf) {
      AtcCode.append(buf, n);
      n = 0;
    }
  }
  AtcCode.append(buf, n);
}

namespace {

struct TNameAndForm {
  std::string Name;
  std::string Form;
};

// The form is taken from the first dosage-form match, which is removed from the name.
TNameAndForm SplitNameAndForm(std::string_view nameWithForm) {
  THqRegEx& m = FormMatcher();
  m.SetSubject(nameWithForm);
  // Without a match the whole text is kept as the name and the form stays empty.
  if (!m.Match() || m.MatchedLength() == 0) return {std::string(nameWithForm), {}};
  // The form is cut out where it was found; an earlier occurrence of the
  // same letters inside the name itself ("KREMONIL krem") stays.
  TNameAndForm out{std::string(nameWithForm), m.MatchedText()};
  // MatchedPos is treated as 1-based here; the form is replaced by a space so the words on either
  // side do not merge.
  out.Name.replace(m.MatchedPos() - 1, m.MatchedLength(), " ");
  out.Name = Trim(out.Name);
  std::size_t i = 0;
  while (i < out.Name.size() && !((out.Name[i] >= 'A' && out.Name[i] <= 'Z') || (out.Name[i] >= 'a' && out.Name[i] <= 'z'))) ++i;
  out.Name.erase(0, i);
  return out;
}

}  // namespace

void TDrugBaseEntry::SetNameAndForm(std::string_view nameWithForm) {
  // A patient's prescriptions repeat the same few names: each is split once.
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // The transparent hash and equal_to<> let find take the string_view without building a
  // std::string for each lookup.
  thread_local std::unordered_map<std::string, TNameAndForm, THash, std::equal_to<>> cache;
  auto it = cache.find(nameWithForm);
  if (it == cache.end()) {
    // As with the strength cache, clearing everything at 4096 keeps memory bounded.
    if (cache.size() >= 4096) cache.clear();
    it = cache.emplace(std::string(nameWithForm), SplitNameAndForm(nameWithForm)).first;
  }
  // DrugName is overwritten here, so SetStrength must run after this call for its removal of the
  // strength text to last.
  DrugName = it->second.Name;
  Form = it->second.Form;
}

void TDrugBaseEntry::Assign(const TVMREntry& other) {
  TVMREntry::Assign(other);
  if (const auto* o = dynamic_cast<const TDrugBaseEntry*>(&other)) {
    AtcCode = o->AtcCode;
    Form = o->Form;
    DrugName = o->DrugName;
  }
}

// --------------------------------------------------------------- TDrugEntry

TDrugEntry::TDrugEntry(TVMR* owner, std::uint8_t source, TDateTime date)
    : TDrugBaseEntry(owner, source, date, etDrug) {}

void TDrugEntry::SetStrength(std::string_view strength) {
  // The strength text is removed from the drug name without regard to case, so "PARACET 500 MG"
  // with strength "500 mg" becomes "PARACET".
  Strength = Trim(strength);
  if (!Strength.empty()) DrugName = Trim(RemoveAllText(DrugName, Strength));
  StrengthValue = StrengthNumber(Strength);
}

// Stop dates more than 3653 days (about ten years) from now are stored as 0, that is, as no stop
// date.
void TDrugEntry::SetStopDate(TDateTime stopDate) { Stop = stopDate <= Now() + 3653 ? stopDate : 0; }

bool TDrugEntry::IsStoppedAt(TDateTime aDate) const {
  // Either a recorded stop date or a StoppedBefore date earlier than aDate counts; a value of 0
  // means not set.
  return (StoppedBefore > 0 && StoppedBefore < aDate) || (Stop > 0 && Stop < aDate);
}

// Stop takes priority over StoppedBefore; 0 when neither is set.
TDateTime TDrugEntry::StopDate() const { return Stop > 0 ? Stop : StoppedBefore > 0 ? StoppedBefore : 0; }

bool TDrugEntry::IsOngoing() const { return Fixed && !IsStoppedAt(kAnyDate); }

std::string TDrugEntry::StrengthText() const {
  // A parsed value with a unit is written as, for example, "2.5 mg"; otherwise the strength text
  // is shown as stored.
  if (StrengthValue > 0 && !StrengthUnit.empty()) return Format("%g %s", {StrengthValue, StrengthUnit});
  return Strength;
}

// A fixed (ongoing) prescription ends its line with " £", so a search can match it.
void TDrugEntry::AppendBody(std::string& out) const {
  AppendBodyStart(out);
  out += AtcCode;
  out += '\t';
  out += DrugName;
  out += ' ';
  out += StrengthText();
  if (Fixed) out += " £";
}

std::string TDrugEntry::AsXML(std::string_view patId) const {
  std::string out = XmlStart(patId);
  // Empty text values and non-positive dates are left out; each written attribute ends with a
  // space, ready for the next one.
  auto text = [&out](std::string_view name, std::string_view value) {
    if (value.empty()) return;
    AppendAttr(out, name, value);
    out += ' ';
  };
  auto date = [&out](std::string_view name, TDateTime value) {
    if (value <= 0) return;
    out += name;
    out += "=\"";
    out += IsoDate(value);
    out += "\" ";
  };
  text("rxcode", AtcCode);
  text("rxname", DrugName);
  text("rxstrength", StrengthText());
  text("rxno", PrescriptionNo);
  text("rxref", Reference);
  text("rxreit", ReiterationText);
  text("rxdose", Dose);
  date("rxstart", Start);
  date("rxstop", Stop);
  date("rxstoppedbefore", StoppedBefore);
  // rxongoing is the last attribute, and XmlEnd adds its own leading space before docid.
  if (Fixed) out += "rxongoing=\"1\"";
  return out + XmlEnd();
}

void TDrugEntry::Assign(const TVMREntry& other) {
  TDrugBaseEntry::Assign(other);
  if (const auto* o = dynamic_cast<const TDrugEntry*>(&other)) {
    Start = o->Start;
    Stop = o->Stop;
    Dose = o->Dose;
    PrescriptionNo = o->PrescriptionNo;
    Reference = o->Reference;
    ReiterationCount = o->ReiterationCount;
    ReiterationText = o->ReiterationText;
    Indication = o->Indication;
    Fixed = o->Fixed;
    StoppedBefore = o->StoppedBefore;
    StopReason = o->StopReason;
    Strength = o->Strength;
    StrengthValue = o->StrengthValue;
    StrengthUnit = o->StrengthUnit;
    DoseUnit = o->DoseUnit;
  }
}

std::string TDrugEntry::HtmlCells() const {
  // Ongoing takes precedence over stopped; anything else gets the plain "rx" class.
  const char* cls = IsOngoing() ? "rxongoing" : IsStoppedAt(Now()) ? "rxstopped" : "rx";
  std::string s = Format("<td class=\"%s\" width=\"90%%\">", {cls});
  s += Trim(Format("<b>%s</b>%s %s",
                   {Html(AnsiUpperCase(DrugName)), Form.empty() ? std::string() : " " + Html(Form),
                    Html(StrengthText())}));
  if (Fixed) {
    s += '(';
    s += kResFixed;
    s += ")&nbsp;";
  }
  if (!PrescriptionNo.empty()) s += Format("<b>%s</b> %s ", {kResNo, Html(PrescriptionNo)});
  if (ReiterationCount > 0) s += Format("<b>%s %s</b> ", {kResReit, Html(ReiterationText)});
  if (!Reference.empty()) s += Format("<b>%s</b> %s ", {kResRef, Html(Reference)});
  // Trimming drops the trailing space left by the optional parts before the non-breaking space is
  // added.
  s = Trim(s) + "&nbsp;";
  if (!Indication.empty()) s += "; " + Format("<b>%s:</b> %s", {kResIndication, Html(Indication)});
  if (!Dose.empty()) s += "; " + Format("<b>%s:</b> %s", {kResDose, Html(Trim(DoseUnit + " " + Dose))});
  // The stop mark uses StopDate, so it shows Stop when set and StoppedBefore otherwise.
  if (IsStoppedAt(kAnyDate)) {
    s += " [";
    s += kResStopped;
    s += ' ';
    s += DateToStr(StopDate());
    if (!StopReason.empty()) s += ", " + Format("<b>%s:</b> %s", {kResReason, Html(Trim(StopReason))});
    s += ']';
  }
  if (!AtcCode.empty()) s += "; " + Format("<font size=\"1\" color=\"silver\">%s</font>", {Html(AtcCode)});
  // The td opened at the start is closed after highlighting, so the highlighter sees only the cell
  // contents.
  return CommonCells() + HtmlTagger().Highlight(s) + "</td>";
}

bool TDrugEntry::SameAs(const TVMREntry* other) const {
  if (!TVMREntry::SameAs(other)) return false;
  const auto* o = static_cast<const TDrugEntry*>(other);
  // Strengths are compared through StrengthText, so a parsed value and unit that render alike
  // count as equal.
  return o->Fixed == Fixed && SameValue(o->Start, Start) && SameValue(o->Stop, Stop) &&
         AnsiSameText(o->AtcCode, AtcCode) && AnsiSameText(o->DrugName, DrugName) &&
         AnsiSameText(o->StrengthText(), StrengthText()) && AnsiSameText(o->Dose, Dose);
}

// ------------------------------------------------------------ TNumericEntry

std::string TNumericEntry::AsXML(std::string_view patId) const {
  // labcode carries VarId, and labname comes from LabLabel, which goals override.
  std::string out = XmlStart(patId);
  out += "labcode=\"";
  AppendInt(out, VarId);
  out += "\" ";
  AppendAttr(out, "labname", LabLabel());
  out += " labresult=\"";
  out += FloatToStr(value_);
  out += '"';
  if (!RawData.empty()) {
    out += ' ';
    AppendAttr(out, "rawdata", RawData);
  }
  return out + XmlEnd();
}

void TNumericEntry::Assign(const TVMREntry& other) {
  TVMREntry::Assign(other);
  if (const auto* o = dynamic_cast<const TNumericEntry*>(&other)) {
    value_ = o->value_;
    LabName = o->LabName;
    VarId = o->VarId;
    Comparator = o->Comparator;
    Sequence = o->Sequence;
    RawData = o->RawData;
  }
}

std::string TNumericEntry::HtmlCells() const {
  // Goals are labelled by the variable's nice name plus "(mål)"; other values by their own
  // uppercased name.
  std::string label = EntryType == etGoal ? LabClassificator().NiceName(VarId) + "(" + std::string(kResGoal) + ")"
                                          : Html(AnsiUpperCase(LabName));
  return CommonCells() + Format("<td>%s<sup>%d</sup> =  <b>%.2f</b></td>", {label, static_cast<int>(VarId), value_});
}

bool TNumericEntry::SameAs(const TVMREntry* other) const {
  if (!TVMREntry::SameAs(other)) return false;
  const auto* o = static_cast<const TNumericEntry*>(other);
  return o->VarId == VarId && SameValue(o->value_, value_) && AnsiSameText(o->LabLabel(), LabName);
}

// ---------------------------------------------------------------- TLabEntry

TLabEntry::TLabEntry(TVMR* owner, std::uint8_t source, TDateTime date) : TNumericEntry(owner, source, date, etLab) {}

void TLabEntry::AppendBody(std::string& out) const {
  // The whole body, including the source name, is uppercased before it is appended; the goal and
  // procedure bodies do the same.
  std::string body;
  AppendBodyStart(body);
  FormatTo(body, "%s\t%s\t%g", {LabClassificator().NiceName(VarId), LabName, Value()});
  out += AnsiUpperCase(body);
}

void TLabEntry::Assign(const TVMREntry& other) {
  TNumericEntry::Assign(other);
  if (const auto* o = dynamic_cast<const TLabEntry*>(&other)) Emphasis = o->Emphasis;
}

std::string TLabEntry::HtmlCells() const {
  std::string value;
  // A negative value shows the raw data instead of a number; otherwise a comparator sign, if any,
  // goes before it, as in ">= 5".
  if (Value() < 0) {
    value = Html(RawData);
  } else {
    const std::string& sign = ComparatorSign(Comparator);
    if (!sign.empty()) value = Html(sign) + " ";
    value += Format("%g", {Value()});
  }
  // Indexed arguments put the lab name (argument 1) first and the nice name (argument 0) in the
  // tooltip. There is no td here, because these fragments go inside a lab set's cell.
  std::string fragment = Format("%1:s: <span title=\"%0:s\" class=\"val\">%2:s</span>;",
                                {LabClassificator().NiceName(VarId), Html(LabName), value});
  if (Emphasis) fragment = Format("<span style=\"background-color: yellow;\">%s</span>", {fragment});
  return fragment + " ";
}

// ------------------------------------------------------------- TNumericGoal

TNumericGoal::TNumericGoal(TVMR* owner, std::uint8_t source, TDateTime date)
    : TNumericEntry(owner, source, date, etGoal) {}

// Goal labels are the variable's name prefixed with "GOAL_", as in the labname attribute.
std::string TNumericGoal::LabLabel() const { return "GOAL_" + LabClassificator().VarName(VarId); }

void TNumericGoal::AppendBody(std::string& out) const {
  std::string body;
  AppendBodyStart(body);
  // Falls back to the stored LabName when VarId is 0.
  FormatTo(body, "%d\t%s\t%g", {static_cast<int>(VarId), VarId != 0 ? LabLabel() : LabName, Value()});
  out += AnsiUpperCase(body);
}

// ---------------------------------------------------------- TProcedureEntry

TProcedureEntry::TProcedureEntry(TVMR* owner, std::uint8_t source, TDateTime date)
    : TVMREntry(owner, source, date, etProcedure) {}

void TProcedureEntry::AppendBody(std::string& out) const {
  std::string body;
  AppendBodyStart(body);
  body += ProcedureText;
  out += AnsiUpperCase(body);
}

// The procedure text goes out as "procid", the attribute the document reader
// takes it from, so a written document reads back with its procedures.
std::string TProcedureEntry::AsXML(std::string_view patId) const {
  std::string out = XmlStart(patId);
  AppendAttr(out, "procid", ProcedureText);
  return out + XmlEnd();
}

void TProcedureEntry::Assign(const TVMREntry& other) {
  TVMREntry::Assign(other);
  if (const auto* o = dynamic_cast<const TProcedureEntry*>(&other)) ProcedureText = o->ProcedureText;
}

std::string TProcedureEntry::HtmlCells() const {
  return CommonCells() + "<td bgcolor=silver><font color=white><b>" + Html(ProcedureText) + "</b></td>";
}

bool TProcedureEntry::SameAs(const TVMREntry* other) const {
  if (!TVMREntry::SameAs(other)) return false;
  return AnsiSameText(static_cast<const TProcedureEntry*>(other)->ProcedureText, ProcedureText);
}

// ------------------------------------------------------------- TLabSetEntry

TLabSetEntry::TLabSetEntry(TVMR* owner, std::uint8_t source, TDateTime date)
    : TVMREntry(owner, source, date, etLabSet) {}

// Only lab entries are accepted, and the set keeps them by VarId, one slot per variable.
bool TLabSetEntry::Add(TVMREntry* entry) {
  if (entry == nullptr || entry->EntryType != etLab) return false;
  auto* lab = static_cast<TLabEntry*>(entry);
  const int group = TLabClassificator::GroupOf(lab->VarId);
  // The first accepted entry fixes the set's source, date and group.
  if (Count == 0) {
    Source = lab->Source;
    Date = lab->Date;
    Group = static_cast<std::uint8_t>(group);
  } else {
    // Later entries must share the group, the source and the calendar day; floor drops the time of
    // day.
    if (group != Group || std::floor(lab->Date) != std::floor(Date) || lab->Source != Source) return false;
    const TLabEntry* held = Items[lab->VarId];
    // A second value for a variable already held is accepted only when SameAs finds it equal, and
    // it then replaces the held pointer; Count still goes up.
    if (held != nullptr && !lab->SameAs(held)) return false;
  }
  Items[lab->VarId] = lab;
  ++Count;
  return true;
}

std::string TLabSetEntry::ItemsHtml() const {
  if (Count == 0) return std::string(kResEmptySet);
  std::string out;
  // Slot 0 is shown only when ShowUnclassified is set; the others are shown in VarId order.
  for (int v = ShowUnclassified ? 0 : 1; v < kVarCount; ++v)
    if (Items[static_cast<std::size_t>(v)] != nullptr) out += Items[static_cast<std::size_t>(v)]->HtmlCells();
  return out;
}

void TLabSetEntry::AppendBody(std::string& out) const {
  AppendBodyStart(out);
  // The extra tab puts the group name one column further than other bodies, and the items follow
  // as HTML, so searches run over that markup.
  out += '\t';
  out += TLabClassificator::GroupName(Group);
  out += '\t';
  out += ItemsHtml();
}

std::string TLabSetEntry::HtmlCells() const {
  // The group name follows the items in small grey type, inside the same cell that the highlighter
  // receives.
  std::string cell = "<td class=\"lab\">" + ItemsHtml();
  cell += Format("<font size=\"1\" color=\"silver\">%s</font>", {TLabClassificator::GroupName(Group)});
  cell += "</td>";
  return CommonCells() + HtmlTagger().Highlight(cell);
}

}  // namespace orvex
