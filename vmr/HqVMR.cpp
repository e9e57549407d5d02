/*
 * Keeps a patient's record as a list of owned entries (lab values, goals, drugs, diagnoses, notes,
 * blood pressures, procedures) with a parallel vector of sort keys at the same positions. Add
 * appends an entry and its key, and Notify updates the side state: the drug and diagnosis lists,
 * the variables present, document ids, days, the date bounds, optional removal of an older
 * duplicate, and mining of notes through OnNewText. Sorting is lazy. Every addition clears
 * sorted_, and each query calls SortNow first. SortNow merges a short unsorted tail into the
 * sorted prefix or sorts everything, then moves the entries into key order, newest day first.
 * Queries walk keys_ from the newest entry and stop at the first key older than their lower date.
 * UpdateAbstractions derives further lab values and adds them with source esAbstracted.
 */
#include "vmr/HqVMR.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqUtils.h"
#include "platform/TextEncoding.h"
#include "vmr/HqRegEx.h"

namespace orvex {

namespace {

// Lower sorts first among entries of one date.
std::uint8_t TypePriority(std::uint8_t type) {
  // Unlisted types return 0, so they sort ahead of every listed type on the same date. MakeKey
  // shifts the result into bits 16 and up of the key's Group, so it outranks source and variable.
  switch (type) {
    case 8: return 1;
    case 6: return 2;
    case 7: return 5;
    case 9: return 6;
    case 10: return 7;
    case 2: return 8;
    case 3: return 9;
    case 11: return 10;
    case 5: return 11;
    case 4: return 12;
    default: return 0;
  }
}

// Key is the value sorted on. Index is the position in the keys vector before the sort, which is
// how the sorted order is mapped back to entries.
struct TRadixItem {
  std::uint64_t Key;
  std::uint32_t Index;
};

// The bits of a double as an unsigned number in the same order.
std::uint64_t OrderedBits(double d) {
  // Negative doubles are inverted, so a larger magnitude gives a smaller number. Non-negative ones
  // get the top bit set, so they land above every negative. For example, 1.0 becomes 0xBFF0… and
  // -1.0 becomes 0x400F…, so -1 < 1 as unsigned numbers too.
  const auto u = std::bit_cast<std::uint64_t>(d);
  return (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
}

// Stable LSD radix sort by Key, a byte at a time; bytes that are the same
// in every key (most of them: dates are whole days of a few decades) cost
// nothing but the one counting pass.
void RadixSort(std::vector<TRadixItem>& items, std::vector<TRadixItem>& scratch) {
  // Zero or one item is already sorted. Below that, scratch must hold at least items.size()
  // elements.
  const std::size_t n = items.size();
  if (n < 2) return;
  // Histograms of all eight bytes are counted in one pass over the items, rather than one pass per
  // byte.
  std::array<std::array<std::uint32_t, 256>, 8> counts{};
  for (const TRadixItem& it : items)
    for (int b = 0; b < 8; ++b) ++counts[static_cast<std::size_t>(b)][(it.Key >> (8 * b)) & 0xFF];
  for (int b = 0; b < 8; ++b) {
    auto& count = counts[static_cast<std::size_t>(b)];
    // If the first item's byte count equals n, every key has the same byte there, and the pass
    // would only copy the items.
    if (count[(items[0].Key >> (8 * b)) & 0xFF] == n) continue;
    // This turns the counts into exclusive start offsets. For example, counts 2,0,3 become 0,2,2.
    std::uint32_t sum = 0;
    for (std::uint32_t& c : count) {
      const std::uint32_t here = c;
      c = sum;
      sum += here;
    }
    // The scatter walks the items in their current order, which makes each pass stable, as LSD
    // radix sort needs.
    for (const TRadixItem& it : items) scratch[count[(it.Key >> (8 * b)) & 0xFF]++] = it;
    // After an odd number of passes, the two vectors have traded buffers. Only the contents of
    // items matter to the caller.
    items.swap(scratch);
  }
}

// The whole day of a date (floor), without the library call on hot paths.
double WholeDay(TDateTime date) {
  // The cast to long long is only well defined for values in range, so large values and NaN go to
  // std::floor.
  if (!(date > -2E9 && date < 2E9)) return std::floor(date);
  // Truncation rounds toward zero, so a negative non-integer is one too high. For example, -1.5
  // truncates to -1, which is greater than -1.5, so the result becomes -2.
  const auto t = static_cast<double>(static_cast<long long>(date));
  return t > date ? t - 1 : t;
}

// Gives the start of the next day, used as an exclusive upper bound. For example, 45000.7 gives
// 45001, so every time on day 45000 is below it.
TDateTime EndOfDay(TDateTime date) { return WholeDay(date) + 1; }

// Delphi's Round: halves go to the even neighbour.
long RoundHalfEven(double v) { return std::lrint(v); }

// AsLab casts without checking. Every caller here checks IsLab or a key's Type == etLab first.
bool IsLab(const TVMREntry* e) { return e->EntryType == etLab; }
const TLabEntry* AsLab(const TVMREntry* e) { return static_cast<const TLabEntry*>(e); }

// Turns a comma list into regex alternatives. For example, "A10,C10" becomes "A10|C10".
std::string CommasToBars(std::string_view pattern) {
  std::string out(pattern);
  std::replace(out.begin(), out.end(), ',', '|');
  return out;
}

// Used only in the error message of AsHtml's catch handler, so that an entry whose AsText also
// throws cannot let an exception escape the handler.
std::string SafeAsText(const TVMREntry* e) {
  try {
    return e->AsText();
  } catch (const std::exception& ex) {
    return ex.what();
  }
}

}  // namespace

// One entry's sort fields. Only lab values share priority 8, so the lab
// fields of other entries stay 0.
struct TVMR::TSortKey {
  // The exact date and time. Keys are compared on it first, newest first.
  double Date;
  // Layout: the type priority sits in bits 16 and up, the source in bits 8–15, and VarId in bits
  // 0–7.
  std::uint32_t Group;  // priority, then (lab values) source and variable
  // Copied from the entry. Among keys that tie on date, group and value, the higher SortKey comes
  // first.
  std::int32_t SortKey;
  double Value;         // lab values only
  // SortKeys and MergeKeys reset this to the key's current position before sorting. SortNow then
  // uses it to find each entry.
  std::uint32_t Index;  // position before the sort: equal entries keep their order
  std::uint8_t Type;
  std::uint8_t VarId;   // numeric entries; not part of the order for goals
  std::uint8_t Source;
};

namespace {

using TKey = TVMR::TSortKey;

// Orders by date (newer first), then group (lower first), then value (lower first), then SortKey
// (higher first), then Index. Index is unique, so no two distinct keys tie, and the sort behaves
// as a stable one.
struct TKeyBefore {
  bool operator()(const TKey& a, const TKey& b) const {
    if (a.Date != b.Date) return a.Date > b.Date;
    if (a.Group != b.Group) return a.Group < b.Group;
    if (a.Value != b.Value) return a.Value < b.Value;
    if (a.SortKey != b.SortKey) return a.SortKey > b.SortKey;
    return a.Index < b.Index;
  }
};

TKey MakeKey(const TVMREntry* e, std::size_t index) {
  TKey k;
  // A -0.0 date is stored as +0.0, so every zero date has the same bit pattern when the dates are
  // turned into radix keys.
  k.Date = e->Date == 0 ? 0.0 : e->Date;  // no -0
  k.Group = static_cast<std::uint32_t>(TypePriority(e->EntryType)) << 16;
  k.SortKey = e->SortKey;
  k.Value = 0;
  k.Index = static_cast<std::uint32_t>(index);
  k.Type = e->EntryType;
  k.Source = e->Source;
  k.VarId = 0;
  // Only lab and goal entries are numeric entries with a VarId. Every other type keeps 0.
  if (e->EntryType == etLab || e->EntryType == etGoal) k.VarId = static_cast<const TNumericEntry*>(e)->VarId;
  if (IsLab(e)) {
    // For a lab value, source and variable fill the low 16 bits. Lab values of one date therefore
    // group by source, then variable, then ascending Value.
    k.Group |= static_cast<std::uint32_t>(e->Source) << 8 | k.VarId;
    k.Value = AsLab(e)->Value();
  }
  return k;
}

// Sorts keys by TKeyBefore, setting each key's Index to its position
// before the sort: first by day, newest first (a counting sort when the days
// span a sensible range, else a radix sort of the dates; both keep equal
// keys in order), then each run of one day in the full order.
void SortKeys(std::vector<TKey>& keys) {
  const std::size_t n = keys.size();
  // These buffers are thread_local and keep their capacity between calls, so repeated sorts do not
  // allocate again.
  thread_local std::vector<TRadixItem> order, scratch;  // reused: records are sorted often
  thread_local std::vector<TKey> sorted;
  thread_local std::vector<std::uint32_t> counts;
  // Nothing to sort. This return also keeps keys[0] below from reading an empty vector.
  if (n == 0) return;
  order.resize(n);
  scratch.resize(n);
  double lo = keys[0].Date, hi = keys[0].Date;
  for (std::size_t i = 0; i < n; ++i) {
    TKey& k = keys[i];
    // Index records the position before the sort, so that SortNow can move items_[Index] into the
    // new place.
    k.Index = static_cast<std::uint32_t>(i);
    lo = std::min(lo, k.Date);
    hi = std::max(hi, k.Date);
  }
  const double firstDay = WholeDay(lo);
  // The number of day slots between the oldest and newest day, inclusive. For example, lo =
  // 45000.3 and hi = 45002.9 give 45002 - 45000 + 1 = 3.
  const double span = WholeDay(hi) - firstDay + 1;
  // A counting sort by day is used only when the span is at most max(4n, 65536) days, which keeps
  // the counts array small. Otherwise the radix sort is used.
  if (span <= static_cast<double>(std::max<std::size_t>(4 * n, 1 << 16))) {
    const auto days = static_cast<std::size_t>(span);
    counts.assign(days + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
      // The slot is reversed so that the newest day gets slot 0. With the span of 3 above, day
      // 45002 gets slot 0 and day 45000 gets slot 2.
      const auto slot = days - 1 - static_cast<std::size_t>(WholeDay(keys[i].Date) - firstDay);
      scratch[i] = TRadixItem{slot, static_cast<std::uint32_t>(i)};
      // Counts are stored one slot higher, so after the running sum counts[s] is the first output
      // position of slot s.
      ++counts[slot + 1];
    }
    for (std::size_t d = 1; d <= days; ++d) counts[d] += counts[d - 1];
    // scratch is in index order, so entries of one day keep their original order.
    for (const TRadixItem& it : scratch) order[counts[it.Key]++] = it;
  } else {
    for (std::size_t i = 0; i < n; ++i)
      order[i] = TRadixItem{~OrderedBits(WholeDay(keys[i].Date)), static_cast<std::uint32_t>(i)};
    RadixSort(order, scratch);
  }
  const TKeyBefore before;
  sorted.resize(n);
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && order[j].Key == order[i].Key) ++j;
    if (j - i > 1)
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j),
                [&](const TRadixItem& a, const TRadixItem& b) { return before(keys[a.Index], keys[b.Index]); });
    // The keys are copied in their final order. Each key keeps its before-sort Index for SortNow.
    for (; i < j; ++i) sorted[i] = keys[order[i].Index];
  }
  keys.swap(sorted);
}

// Merges the sorted keys [0, prefix) with the ones after them.
void MergeKeys(std::vector<TKey>& keys, std::size_t prefix) {
  thread_local std::vector<TKey> merged;
  const std::size_t n = keys.size();
  // Indexes are renumbered to the current positions. The prefix is already in TKeyBefore order,
  // and prefix keys now carry the smaller indexes, so the prefix stays consistent with the
  // comparator.
  for (std::size_t i = 0; i < n; ++i) keys[i].Index = static_cast<std::uint32_t>(i);
  const auto mid = keys.begin() + static_cast<std::ptrdiff_t>(prefix);
  std::sort(mid, keys.end(), TKeyBefore());
  merged.resize(n);
  // Both halves are in TKeyBefore order, so merging them gives the full order in linear time after
  // the tail's own sort.
  std::merge(keys.begin(), mid, mid, keys.end(), merged.begin(), TKeyBefore());
  keys.swap(merged);
}

}  // namespace

std::string EncodeXmlText(std::string_view utf8, TXmlEncoding encoding) {
  // Unicode text is returned unchanged. Any other encoding writes code points below 256 as single
  // bytes and others as decimal character references. For example, U+20AC becomes "&#8364;".
  if (encoding == TXmlEncoding::Utf8) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = NextCodePoint(utf8, pos);
    if (cp < 0x100) {
      out += static_cast<char>(cp);
    } else {
      out += "&#";
      out += std::to_string(static_cast<unsigned long>(cp));
      out += ';';
    }
  }
  return out;
}

// ------------------------------------------------------------ construction

namespace {
// The one process-wide handler that each constructor passes to OnNewText. SetDefaultOnNewText
// replaces it.
TVMR::TNewTextEvent& DefaultNewText() {
  static TVMR::TNewTextEvent handler;
  return handler;
}
}  // namespace

void TVMR::SetDefaultOnNewText(TNewTextEvent handler) { DefaultNewText() = std::move(handler); }
const TVMR::TNewTextEvent& TVMR::DefaultOnNewText() { return DefaultNewText(); }

// Document ids are kept sorted and duplicates are ignored. The default period runs from ten years
// before today to the last millisecond of today.
TVMR::TVMR(IPatient* patient) : OnNewText(DefaultNewText()), patient_(patient) {
  docIds_.SetSorted(true);
  docIds_.Duplicates = TDuplicates::dupIgnore;
  PeriodStart = IncYear(Today(), -10);
  PeriodEnd = Today() + EncodeTime(23, 59, 59, 999);
  // Clear also sets up the rest of the state, which a new record needs as much as a reused one.
  Clear();
}

TVMR::~TVMR() { Clear(); }

void TVMR::Clear() {
  lastDate_ = 0;
  variablesPresent_ = TVarSet();
  // Starting at Now() means any earlier entry lowers firstDate_. Likewise lastDate_ starts at 0
  // and is raised by any later entry.
  firstDate_ = Now();
  days_.clear();
  daysDirty_ = false;
  dates_.Clear();
  docIds_.Clear();
  lastDocId_.clear();
  allDrugsCoded_ = true;
  maxSequence_ = -1;
  // -1 in each slot of AbstractValues.
  AbstractValues.fill(-1);
  drugs_.clear();
  diagnoses_.clear();
  lastFound_ = nullptr;
  items_.clear();
  sortedPrefix_ = 0;
  prefixSources_.fill(0);
  keys_.clear();
  sorted_ = true;
  tailIndex_.clear();
  // Nothing is pending for the tail index. nextSeq_ itself is not reset, so sequence numbers keep
  // increasing across clears.
  indexedSeq_ = nextSeq_;
}

// ------------------------------------------------------------ the list

TVMREntry* TVMR::Entry(int index) {
  // The list is sorted first, so the index counts in sorted order. An index taken before an Add
  // may name a different entry afterwards.
  SortNow();
  if (index < 0 || index >= Count()) throw EVMRError(Format("List index out of bounds (%d)", {index}));
  return items_[static_cast<std::size_t>(index)].get();
}

TVMREntry* TVMR::Add(std::unique_ptr<TVMREntry> entry) {
  // A null entry is refused here, with the message Notify uses for the same case.
  if (!entry) throw EVMRError("TVMR.Notify: Items can not be nil");
  entry->Owner = this;
  // addSeq_ numbers additions in order. IndexTail and FindDuplicateOfLast rely on it to tell newer
  // entries from older ones.
  entry->addSeq_ = ++nextSeq_;
  TVMREntry* item = entry.get();
  // The key is pushed at the same position as the entry, which keeps keys_ and items_ parallel.
  // Its Index is provisional, because a sort renumbers it.
  keys_.push_back(MakeKey(item, items_.size()));
  items_.push_back(std::move(entry));
  // Notify may dispose of an older duplicate, shifting positions, and may add entries of its own
  // through note mining. So the returned pointer, not a position, identifies the entry.
  Notify(item);
  return item;
}

void TVMR::Delete(int index) {
  // Unlike Entry, Delete does not sort first, so the index counts in the current list order.
  if (index < 0 || index >= Count()) throw EVMRError(Format("List index out of bounds (%d)", {index}));
  Dispose(static_cast<std::size_t>(index));
}

// Removes the entry from every structure that refers to it, then frees it. keys_ and items_ are
// erased at the same index so they stay parallel.
void TVMR::Dispose(std::size_t index) {
  TVMREntry* e = items_[index].get();
  if (e->EntryType == etDrug) std::erase(drugs_, static_cast<TDrugEntry*>(e));
  else if (e->EntryType == etDx) std::erase(diagnoses_, static_cast<TDxEntry*>(e));
  if (lastFound_ == e) lastFound_ = nullptr;
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index));
  // Positions below sortedPrefix_ are in the sorted part. Shrinking the prefix and the per-source
  // count keeps FindDuplicateOfLast's search there correct.
  if (index < sortedPrefix_) {
    --sortedPrefix_;
    --prefixSources_[e->Source];
  } else if (e->addSeq_ <= indexedSeq_) {
    UnindexTail(e);
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TVMR::IndexTail(const TVMREntry* except) {
  // Entries behind the sorted part keep the order they were added in, so
  // the ones not yet indexed are the last ones.
  std::uint64_t newest = indexedSeq_;
  // Walks back from the end and stops at the first entry that is already indexed. upper_bound
  // keeps tailIndex_ sorted by date. Entries of one date are not ordered by age, which is why
  // lookups compare addSeq_.
  for (std::size_t i = items_.size(); i-- > sortedPrefix_;) {
    TVMREntry* e = items_[i].get();
    if (e->addSeq_ <= indexedSeq_) break;
    newest = std::max(newest, e->addSeq_);
    if (e == except) continue;
    const auto at = std::upper_bound(tailIndex_.begin(), tailIndex_.end(), e->Date,
                                     [](TDateTime d, const TTailRef& r) { return d < r.Date; });
    tailIndex_.insert(at, TTailRef{e->Date, e});
  }
  // The excepted entry is the newest; it is indexed on the next call.
  indexedSeq_ = except != nullptr && except->addSeq_ > indexedSeq_ ? except->addSeq_ - 1 : newest;
}

void TVMR::UnindexTail(const TVMREntry* e) {
  // The binary search only finds the entry if its date still equals the date it was indexed under.
  auto it = std::lower_bound(tailIndex_.begin(), tailIndex_.end(), e->Date,
                             [](const TTailRef& r, TDateTime d) { return r.Date < d; });
  for (; it != tailIndex_.end() && it->Date == e->Date; ++it) {
    if (it->Entry == e) {
      tailIndex_.erase(it);
      return;
    }
  }
  // Its date was changed after it was indexed.
  std::erase_if(tailIndex_, [e](const TTailRef& r) { return r.Entry == e; });
}

// Returns the position of an older entry that SameAs the last one, or -1. The tail is searched
// first, then the sorted prefix.
long TVMR::FindDuplicateOfLast() {
  const std::size_t n = items_.size();
  if (n < 2) return -1;
  const TVMREntry* item = items_.back().get();
  // Equal entries have (nearly) the same date; this margin is wider than
  // the tolerance of the date comparison.
  const double tolerance = std::max(std::fabs(item->Date), 1.0) * 1E-9;
  // Entries added since the last sort come last in the list: the newest
  // twin among them is the one nearest the end ...
  IndexTail(item);
  const auto lo = std::lower_bound(tailIndex_.begin(), tailIndex_.end(), item->Date - tolerance,
                                   [](const TTailRef& r, TDateTime d) { return r.Date < d; });
  const TVMREntry* twin = nullptr;
  // Among the candidates within the margin, the one added last wins, whatever its place in the
  // date run.
  for (auto it = lo; it != tailIndex_.end() && it->Date <= item->Date + tolerance; ++it)
    if ((twin == nullptr || it->Entry->addSeq_ > twin->addSeq_) && it->Entry->SameAs(item)) twin = it->Entry;
  if (twin != nullptr) {
    // The twin's position is found by a linear scan from the second last entry down, since
    // tailIndex_ holds pointers, not positions.
    for (std::size_t i = n - 1; i-- > 0;)
      if (items_[i].get() == twin) return static_cast<long>(i);
  }
  // ... then the sorted part, where a binary search finds the run of that
  // date, walked from its end.
  if (prefixSources_[item->Source] == 0) return -1;
  // The prefix is sorted by date, newest first, so both bounds are partition points. first is the
  // first key at or below Date + margin, and last is the first key below Date - margin.
  const auto end = keys_.begin() + static_cast<std::ptrdiff_t>(std::min(sortedPrefix_, n - 1));
  const auto first = std::partition_point(keys_.begin(), end, [&](const TKey& k) { return k.Date > item->Date + tolerance; });
  const auto last = std::partition_point(first, end, [&](const TKey& k) { return k.Date >= item->Date - tolerance; });
  for (auto it = last; it != first;) {
    --it;
    const auto i = static_cast<std::size_t>(it - keys_.begin());
    if (items_[i]->SameAs(item)) return static_cast<long>(i);
  }
  return -1;
}

// Called by Add after the entry is appended. The steps below keep the side state in step with the
// list.
void TVMR::Notify(TVMREntry* item) {
  if (item == nullptr) throw EVMRError("TVMR.Notify: Items can not be nil");
  if (RemoveDuplicates) {
    const long older = FindDuplicateOfLast();
    if (older >= 0) {
      // The older twin is freed and the new entry stays, flagged as a duplicate.
      Dispose(static_cast<std::size_t>(older));
      item->Duplicate = true;
    }
  }
  if (item->EntryType == etLab || item->EntryType == etGoal)
    variablesPresent_.Include(static_cast<const TNumericEntry*>(item)->VarId);
  switch (item->EntryType) {
    case etLab:
      switch (AsLab(item)->VarId) {
        // Only these variables feed UpdateAbstractions, so only they mark the abstractions stale.
        // Every drug and diagnosis does too.
        case kVarHeight: case kVarWeight: case kVarCreatinine: case kVarTobaccoGrams:
        case kVarSmokingStatus: case kVarDailySmoker: case kVarQuitWish:
          AbstractionsUpToDate = false;
          break;
        default: break;
      }
      break;
    case etDrug:
      drugs_.push_back(static_cast<TDrugEntry*>(item));
      AbstractionsUpToDate = false;
      break;
    case etDx:
      diagnoses_.push_back(static_cast<TDxEntry*>(item));
      AbstractionsUpToDate = false;
      break;
    case etText:
      // Mining may call Add on this record, so Notify can run again, nested inside this call.
      MineNote(*static_cast<TTextEntry*>(item));
      break;
    default: break;
  }
  sorted_ = false;
  dxTentativeDone_ = false;
  // Checking against the last id skips the sorted insert for runs of one document.
  if (!item->DocId.empty() && item->DocId != lastDocId_) {
    docIds_.Add(item->DocId);
    lastDocId_ = item->DocId;
  }
  const int day = static_cast<int>(WholeDay(item->Date));
  // A day is appended only when it differs from the last one appended. For example, days 45000,
  // 45000, 44990, 45000 give [45000, 44990, 45000], which Dates later sorts and de-duplicates.
  if (days_.empty() || days_.back() != day) {
    days_.push_back(day);
    daysDirty_ = true;
  }
  if (item->Date > lastDate_) lastDate_ = item->Date;
  if (item->Date < firstDate_) firstDate_ = item->Date;
  // The callback runs last, after the entry is fully counted, listed and mined.
  if (OnAdd) OnAdd(*this, *item);
}

void TVMR::SortNow() {
  if (sorted_) return;
  const std::size_t n = items_.size();
  const std::size_t prefix = sortedPrefix_;
  // For example, a prefix of 400 with 100 new keys is merged, while 101 new keys trigger a full
  // sort.
  if (prefix > 0 && n - prefix <= prefix / 4) MergeKeys(keys_, prefix);  // a few additions to a sorted record
  else SortKeys(keys_);

  std::vector<std::unique_ptr<TVMREntry>> sorted(n);
  drugs_.clear();
  diagnoses_.clear();
  prefixSources_.fill(0);
  for (std::size_t i = 0; i < n; ++i) {
    const TKey& k = keys_[i];
    // k.Index is the entry's position before the sort, so the move fills sorted[] in key order.
    TVMREntry* e = (sorted[i] = std::move(items_[k.Index])).get();
    // The side lists are rebuilt in sorted order. The FindEntry and FindDx walks depend on that
    // order.
    if (k.Type == etDrug) drugs_.push_back(static_cast<TDrugEntry*>(e));
    else if (k.Type == etDx) diagnoses_.push_back(static_cast<TDxEntry*>(e));
    ++prefixSources_[k.Source];
  }
  items_.swap(sorted);
  // The whole list is now the sorted part, and the tail index starts empty.
  sortedPrefix_ = n;
  sorted_ = true;
  tailIndex_.clear();
  indexedSeq_ = nextSeq_;
}

const std::vector<TDrugEntry*>& TVMR::Drugs() {
  // The returned list stays in this order until the next addition or removal.
  SortNow();
  return drugs_;
}

const std::vector<TDxEntry*>& TVMR::Diagnoses() {
  SortNow();
  return diagnoses_;
}

const TStringList& TVMR::DocIds() const { return docIds_; }

void TVMR::SetEntryDocId(TVMREntry& entry, std::string_view docId) {
  // The id is added to docIds_, but lastDocId_ is left alone, and the entry's previous id stays in
  // the list.
  entry.DocId.assign(docId);
  if (!entry.DocId.empty()) docIds_.Add(entry.DocId);
}

const TStringList& TVMR::Dates() const {
  // Although Dates is const, it rebuilds the list of dates lazily. The days are sorted and
  // de-duplicated, then written as ISO dates.
  if (daysDirty_) {
    std::sort(days_.begin(), days_.end());
    days_.erase(std::unique(days_.begin(), days_.end()), days_.end());
    dates_.SetSorted(false);
    dates_.Clear();
    for (int day : days_) dates_.Add(IsoDate(static_cast<TDateTime>(day)));
    dates_.SetSorted(true);
    daysDirty_ = false;
  }
  return dates_;
}

// ------------------------------------------------------------ add operations

TDxEntry* TVMR::AddDx(std::string_view code, std::string_view name, std::uint8_t source, std::uint8_t system,
                      TDateTime date) {
  // Codes are trimmed and upper-cased. An empty code adds nothing and returns nullptr.
  std::string c = AnsiUpperCase(Trim(code));
  if (c.empty()) return nullptr;
  auto e = std::make_unique<TDxEntry>(this, source, date);
  e->Code = std::move(c);
  e->System = system;
  e->Name = std::string(name);
  // A '?' anywhere in the name marks the diagnosis as tentative.
  if (e->Name.find('?') != std::string::npos) e->MarkTentative();
  if (system == dsICPC) {
    const std::string matchText = e->MatchText();
    // Only ICPC codes K92 and T90 are re-coded. A T90 whose lower-cased name contains "insulin"
    // but not "ikke" becomes T89, and a K92 whose match text fits the patterns below becomes an
    // ICD-10 code.
    if (RegExMatches("K92|T90", matchText)) {
      if (e->Code.starts_with("T90")) {
        const std::string lower = AnsiLowerCase(e->Name);
        if (lower.find("insulin") != std::string::npos && lower.find("ikke") == std::string::npos) e->Code = "T89";
      } else if (e->Code.starts_with("K92")) {
        if (RegExMatches("rayn|a[ck]rocy|spas.*per", matchText)) {
          e->Code = "I730";
          e->System = dsICD10;
        } else if (RegExMatches("aneur", matchText)) {
          e->Code = "I72";
          e->System = dsICD10;
        }
      }
    }
  }
  return static_cast<TDxEntry*>(Add(std::move(e)));
}

TNumericEntry* TVMR::AddNumericEntry(std::uint8_t kind, int varId, int sequence, std::uint8_t source,
                                     std::string_view rawData, double value, std::string_view labName,
                                     TDateTime date) {
  return AddNumeric(kind, varId, sequence, source, rawData, value, labName, date, 0);
}

TNumericEntry* TVMR::AddNumeric(std::uint8_t kind, int varId, int sequence, std::uint8_t source,
                                std::string_view rawData, double value, std::string_view labName, TDateTime date,
                                std::int32_t sortKey) {
  // The count covers every call in the process, across all records, and is logged on errors.
  static int passCount = 0;
  ++passCount;
  try {
    variablesPresent_.Include(varId);
    std::unique_ptr<TNumericEntry> e;
    // Kinds other than lab and goal throw. The catch below logs the throw and returns nullptr,
    // like any other error here.
    if (kind == etLab) e = std::make_unique<TLabEntry>(this, source, date);
    else if (kind == etGoal) e = std::make_unique<TNumericGoal>(this, source, date);
    else throw EVMRError("Invalid numeric type");
    if (varId < 0 || varId > kVarMax) throw EVMRError(Format("Invalid variable %d", {varId}));
    TLabClassificator& lc = LabClassificator();
    e->LabName = varId == kVarSmokingStatus ? lc.NiceName(varId) : Trim(labName);
    // A height below 2.1 is taken as metres. For example, 1.78 becomes 178.
    if (varId == kVarHeight && value < 2.1) value *= 100;  // metres
    // An HbA1c below 0.2 is taken as a fraction. For example, 0.065 becomes 6.5.
    if (varId == kVarHbA1c && value < 0.2) value *= 100;   // a fraction
    e->VarId = static_cast<TVarId>(varId);
    e->SetValue(value);
    e->RawData.assign(rawData);
    e->Sequence = sequence;
    e->SortKey = sortKey;
    // maxSequence_ is raised even if the classificator rejects the value below.
    if (sequence > maxSequence_) maxSequence_ = sequence;
    // A rejected value is logged, and the new entry is freed when the function returns.
    if (!lc.IsValid(varId, value)) {
      LogObject().Add(Format("TVMR.AddNumericEntry: Invalid value %s=%g  (%s)", {e->LabName, value, lc.VarName(varId)}));
      return nullptr;
    }
    return static_cast<TNumericEntry*>(Add(std::move(e)));
  } catch (const std::exception& ex) {
    LogObject().Add(Format("TVMR.AddNumericEntry: Error \"%s\", PassCount=%d", {ex.what(), passCount}));
    return nullptr;
  }
}

TLabEntry* TVMR::AddLab(int varId, std::string_view labName, int sequence, std::uint8_t source,
                        std::string_view rawData, double value, TDateTime date) {
  return static_cast<TLabEntry*>(AddNumericEntry(etLab, varId, sequence, source, rawData, value, labName, date));
}

TNumericGoal* TVMR::AddGoal(int varId, std::string_view labName, int sequence, std::uint8_t source,
                            std::string_view rawData, double value, TDateTime date) {
  return static_cast<TNumericGoal*>(AddNumericEntry(etGoal, varId, sequence, source, rawData, value, labName, date));
}

TProcedureEntry* TVMR::AddProcedure(std::string_view text, std::uint8_t source, TDateTime date) {
  // Leading spaces and zeros are dropped. For example, "  0042 X" becomes "42 X". Text made only
  // of spaces and zeros still adds an entry with empty ProcedureText.
  if (text.empty()) return nullptr;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '0')) ++i;
  auto e = std::make_unique<TProcedureEntry>(this, source, date);
  e->ProcedureText = std::string(text.substr(i));
  return static_cast<TProcedureEntry*>(Add(std::move(e)));
}

TDrugEntry* TVMR::AddDrug(std::string_view atcCode, std::string_view nameWithForm, std::uint8_t source, bool fixed,
                          TDateTime stopDate, TDateTime startDate, std::string_view strength, TDateTime date) {
  auto e = std::make_unique<TDrugEntry>(this, source, date);
  e->SetAtcCode(atcCode);
  // A single drug without an ATC code clears allDrugsCoded_ until the next Clear.
  if (e->AtcCode.empty()) allDrugsCoded_ = false;
  e->SetNameAndForm(nameWithForm);
  e->SetStrength(strength);
  e->Fixed = fixed;
  e->Start = startDate;
  e->SetStopDate(stopDate);
  return static_cast<TDrugEntry*>(Add(std::move(e)));
}

void TVMR::MineNote(TTextEntry& note) {
  // Notes are not mined without a handler. Notes from esNotes are also skipped when dated 3652.5
  // days or more before the newest date seen. Since Notify calls this before raising lastDate_,
  // the note's own date is not counted.
  if (!OnNewText || (note.Date <= lastDate_ - 3652.5 && note.Source == esNotes)) return;
  std::string marked;
  // Text mining adds its findings to this record from inside the call.
  OnNewText(*this, note.Text, marked, note.Source, note.Date);
  note.MarkedText = std::move(marked);
}

// The note is mined again. Findings from earlier mining stay in the record.
void TVMR::SetNoteText(TTextEntry& note, std::string text) {
  note.Text = std::move(text);
  MineNote(note);
}

TTextEntry* TVMR::AddText(std::string_view text, std::uint8_t source, TDateTime date) {
  std::string t = Trim(text);
  if (t.empty()) return nullptr;
  auto e = std::make_unique<TTextEntry>(this, source, date);
  e->Text = std::move(t);
  return static_cast<TTextEntry*>(Add(std::move(e)));
}

TBPEntry* TVMR::AddBP(int systolic, int diastolic, std::uint8_t source, TDateTime date) {
  auto e = std::make_unique<TBPEntry>(this, source, date);
  e->Systolic = systolic;
  e->Diastolic = diastolic;
  // TKeyBefore puts the higher SortKey first, so on equal dates 120/80 (SortKey -120) sorts before
  // 140/90 (SortKey -140).
  e->SortKey = -systolic;
  auto* bp = static_cast<TBPEntry*>(Add(std::move(e)));
  const TLabClassificator& lc = LabClassificator();
  // Both halves are also added as lab values with sequence -1. Whether these succeed is not
  // checked, and the BP entry is returned either way.
  AddNumeric(etLab, kVarSystolic, -1, source, "", systolic, lc.NiceName(kVarSystolic), date, -systolic);
  AddNumeric(etLab, kVarDiastolic, -1, source, "", diastolic, lc.NiceName(kVarDiastolic), date, -diastolic);
  return bp;
}

void TVMR::CopyData(const TVMR& other) {
  // A snapshot, so that copying a record into itself stays finite.
  std::vector<const TVMREntry*> source;
  source.reserve(other.items_.size());
  for (const auto& e : other.items_) source.push_back(e.get());
  int copied = 0;
  for (const TVMREntry* src : source) {
    std::unique_ptr<TVMREntry> e;
    switch (src->EntryType) {
      case etLab: e = std::make_unique<TLabEntry>(this, src->Source, src->Date); break;
      case etDrug: e = std::make_unique<TDrugEntry>(this, src->Source, src->Date); break;
      case etDx: e = std::make_unique<TDxEntry>(this, src->Source, src->Date); break;
      case etText: e = std::make_unique<TTextEntry>(this, src->Source, src->Date); break;
      case etBP: e = std::make_unique<TBPEntry>(this, src->Source, src->Date); break;
      case etProcedure: e = std::make_unique<TProcedureEntry>(this, src->Source, src->Date); break;
      case etGoal: e = std::make_unique<TNumericGoal>(this, src->Source, src->Date); break;
      default: throw EVMRError("TVMR.CopyData: Unhandled EntryType");
    }
    // Each copy goes through Add, so duplicate removal, note mining and OnAdd all run for it. An
    // unknown type throws after the earlier copies have been added.
    e->Assign(*src);
    Add(std::move(e));
    ++copied;
  }
  LogObject().Add(Format("TVMR.CopyData: Copied %d items", {copied}));
}

void TVMR::Assign(const TVMR& other) {
  // Assign keeps this record's own entries and appends copies of other's. Without a patient, AsXML
  // throws and UpdateAbstractions skips the Cockcroft-Gault values.
  if (&other == this) return;
  patient_ = nullptr;
  variablesPresent_ = other.variablesPresent_;
  docIds_ = other.docIds_;
  lastDocId_.clear();
  // other's days are copied here and then appended again by the copies. Because daysDirty_ is set,
  // Dates removes the repeats.
  days_ = other.days_;
  daysDirty_ = true;
  // The side lists are rebuilt by the copies' additions; other's own entries
  // must not be listed here.
  lastDate_ = other.lastDate_;
  firstDate_ = other.firstDate_;
  sorted_ = sorted_ && other.sorted_;  // entries of our own may still wait for a sort
  allDrugsCoded_ = other.allDrugsCoded_;
  maxSequence_ = other.maxSequence_;
  ShowUnclassified = other.ShowUnclassified;
  CopyData(other);
}

// ------------------------------------------------------------ queries

// The queries below filter on the sort keys (type, variable, date) and read
// values from the entries themselves.

TLabEntry* TVMR::NewestLab(int varId, TDateTime toDateExclusive, TDateTime fromDate) {
  // A variable that was never added cannot have a lab value, so no sort or scan is needed.
  if (!variablesPresent_.Contains(varId)) return nullptr;  // never added
  SortNow();
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const TKey& k = keys_[i];
    // Keys run newest first, so once one is older than fromDate all the rest are older too.
    if (k.Date < fromDate) break;
    // Dates of 0 or less never match, and the upper bound is strict.
    if (k.Type == etLab && k.VarId == varId && k.Date > 0 && k.Date < toDateExclusive)
      return static_cast<TLabEntry*>(items_[i].get());
  }
  return nullptr;
}

TLabEntry* TVMR::LatestLab(int varId, TDateTime toDate, TDateTime fromDate) {
  // The whole toDate day counts. For example, a toDate of 45000.2 accepts any date below 45001.
  return NewestLab(varId, EndOfDay(toDate), fromDate);
}

TLabEntry* TVMR::LatestLabOf(const TVarSet& vars, TDateTime toDate, TDateTime fromDate) {
  SortNow();
  const TDateTime toExclusive = EndOfDay(toDate);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const TKey& k = keys_[i];
    if (k.Date < fromDate) break;
    if (k.Type == etLab && vars.Contains(k.VarId) && k.Date > 0 && k.Date < toExclusive)
      return static_cast<TLabEntry*>(items_[i].get());
  }
  return nullptr;
}

// Now() + 1 goes through EndOfDay, so entries up to the end of tomorrow count.
TLabEntry* TVMR::LatestLabNow(int varId) { return LatestLab(varId, Now() + 1, 0); }

double TVMR::LabValueOn(int varId, TDateTime aDate) {
  SortNow();
  const double day = WholeDay(aDate);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const TKey& k = keys_[i];
    // Returns the newest value of that day, or of any day for kAnyDate. The result is -1 when
    // there is none.
    if (k.Type == etLab && k.VarId == varId && (aDate == kAnyDate || WholeDay(k.Date) == day))
      return AsLab(items_[i].get())->Value();
  }
  return -1;
}

TLabEntry* TVMR::MaxLabEntry(int varId, TDateTime toDate) {
  SortNow();
  TLabEntry* best = nullptr;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const TKey& k = keys_[i];
    // toDate bounds the exact time here, not the end of its day, and there is no lower date.
    if (k.Type != etLab || k.VarId != varId || k.Date > toDate) continue;
    auto* lab = static_cast<TLabEntry*>(items_[i].get());
    // The walk is newest first, so ties keep the newer entry.
    if (best == nullptr || lab->Value() > best->Value()) best = lab;  // newest first: ties keep the newer
  }
  return best;
}

double TVMR::MaxLabValue(int varId, TDateTime toDate) {
  const TLabEntry* e = MaxLabEntry(varId, toDate);
  return e ? e->Value() : -1;
}

TLabEntry* TVMR::MinLabEntry(int varId, TDateTime toDate) {
  SortNow();
  const TLabClassificator& lc = LabClassificator();
  TLabEntry* best = nullptr;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const TKey& k = keys_[i];
    if (k.Type != etLab || k.VarId != varId || k.Date > toDate) continue;
    auto* lab = static_cast<TLabEntry*>(items_[i].get());
    // Unlike MaxLabEntry, values the classificator rejects are skipped.
    if (!lc.IsValid(varId, lab->Value())) continue;
    if (best == nullptr || lab->Value() < best->Value()) best = lab;
  }
  return best;
}

double TVMR::MinLabValue(int varId, TDateTime toDate) {
  const TLabEntry* e = MinLabEntry(varId, toDate);
  return e ? e->Value() : -1;
}

TNumericGoal* TVMR::LatestGoal(int varId, TDateTime toDate, TDateTime fromDate) {
  SortNow();
  const TDateTime toExclusive = EndOfDay(toDate);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const TKey& k = keys_[i];
    if (k.Date < fromDate) break;
    // Unlike the lab queries, goals dated 0 or earlier are accepted.
    if (k.Type == etGoal && k.VarId == varId && k.Date < toExclusive) return static_cast<TNumericGoal*>(items_[i].get());
  }
  return nullptr;
}

double TVMR::LatestGoalValue(int varId) {
  const TNumericGoal* g = LatestGoal(varId, kAnyDate, 0);
  return g ? g->Value() : -1;
}

TDateTime TVMR::ScanBP(int& systolic, int& diastolic, TDateTime aDate, bool onDay, bool* byBPEntry) {
  SortNow();
  systolic = -1;
  diastolic = -1;
  if (byBPEntry) *byBPEntry = false;
  const double day = WholeDay(aDate);
  std::size_t i = 0;
  // For example, an aDate of 45000.6 gives day 45000. All keys dated 45001 or later are skipped,
  // and the loop breaks at the first key of an earlier day.
  if (onDay) {  // newest first: skip the later days at once
    i = static_cast<std::size_t>(std::partition_point(keys_.begin(), keys_.end(),
                                                      [day](const TKey& k) { return k.Date >= day + 1; }) -
                                 keys_.begin());
  }
  bool haveSystolic = false, haveDiastolic = false;
  int s = -1, d = -1;
  TDateTime systolicDate = 0, diastolicDate = 0, found = -1;
  for (; i < keys_.size(); ++i) {
    const TKey& k = keys_[i];
    if (onDay) {
      if (WholeDay(k.Date) != day) break;
    } else if (k.Date > aDate) {
      continue;
    }
    // A BP entry ends the scan at once with its own pair.
    if (k.Type == etBP) {
      const auto* bp = static_cast<const TBPEntry*>(items_[i].get());
      systolic = bp->Systolic;
      diastolic = bp->Diastolic;
      if (byBPEntry) *byBPEntry = true;
      return k.Date;
    }
    if (k.Type != etLab) continue;
    // The first systolic and diastolic lab values met are taken. Once both are held but are from
    // different days, no later lab value replaces them, so only a BP entry can still end the scan
    // with a pair.
    if (k.VarId == kVarSystolic && !haveSystolic) {
      haveSystolic = true;
      s = static_cast<int>(RoundHalfEven(AsLab(items_[i].get())->Value()));
      systolicDate = found = k.Date;
    } else if (k.VarId == kVarDiastolic && !haveDiastolic) {
      haveDiastolic = true;
      d = static_cast<int>(RoundHalfEven(AsLab(items_[i].get())->Value()));
      diastolicDate = found = k.Date;
    } else {
      continue;
    }
    if (haveSystolic && haveDiastolic && WholeDay(systolicDate) == WholeDay(diastolicDate)) {
      systolic = s;
      diastolic = d;
      // found holds the date of the second value taken, which is the older of the two.
      return found;
    }
  }
  return -1;
}

TDateTime TVMR::LatestBP(int& systolic, int& diastolic, TDateTime aDate) {
  return ScanBP(systolic, diastolic, aDate, false);
}

// The highest systolic and diastolic values are taken separately, from any entries up to toDate.
// For example, 150/85 newest and 140/95 older give 150/95. The date returned is that of the last
// entry to raise either value, which is the older one here.
TDateTime TVMR::HighestBP(int& systolic, int& diastolic, TDateTime toDate) {
  SortNow();
  systolic = -1;
  diastolic = -1;
  TDateTime raised = -1;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const TKey& k = keys_[i];
    if (k.Date > toDate) continue;
    int s = -1, d = -1;
    if (k.Type == etBP) {
      s = static_cast<const TBPEntry*>(items_[i].get())->Systolic;
      d = static_cast<const TBPEntry*>(items_[i].get())->Diastolic;
    } else if (k.Type == etLab && k.VarId == kVarSystolic) {
      s = static_cast<int>(RoundHalfEven(AsLab(items_[i].get())->Value()));
    } else if (k.Type == etLab && k.VarId == kVarDiastolic) {
      d = static_cast<int>(RoundHalfEven(AsLab(items_[i].get())->Value()));
    } else {
      continue;
    }
    if (s > systolic) {
      systolic = s;
      raised = k.Date;
    }
    if (d > diastolic) {
      diastolic = d;
      raised = k.Date;
    }
  }
  return raised > 0 && systolic > 0 && diastolic > 0 ? raised : -1;
}

// Counts matches in entries of the given types, newest first, and stops once maxCount is reached.
// A maxCount of 0 or less means no limit. The first matching entry is returned and kept in
// lastFound_.
TVMREntry* TVMR::FindEntry(std::string_view pattern, TEntryTypes types, int maxCount, TDateTime toDate,
                           TDateTime fromDate) {
  SortNow();
  foundCount_ = 0;
  lastFound_ = nullptr;
  const TDateTime toExclusive = EndOfDay(toDate);
  TVMREntry* first = nullptr;
  // Returns true when the count is reached.
  auto visit = [&](TVMREntry* e) {
    if (!types.Contains(e->EntryType) || e->Date >= toExclusive) return false;
    if (!e->Matches(pattern)) return false;
    if (first == nullptr) first = e;
    ++foundCount_;
    while ((maxCount <= 0 || foundCount_ < maxCount) && e->MatchNext()) ++foundCount_;
    return maxCount > 0 && foundCount_ >= maxCount;
  };
  // Prescriptions and diagnoses have side lists in the same order; walking
  // them gives the same hits without touching every other entry.
  const TEntryTypes onlyDrugs{etDrug}, onlyDx{etDx};
  if (types == onlyDrugs) {
    for (TDrugEntry* e : drugs_) {
      if (e->Date < fromDate || visit(e)) break;
    }
  } else if (types == onlyDx) {
    for (TDxEntry* e : diagnoses_) {
      if (e->Date < fromDate || visit(e)) break;
    }
  } else {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i].Date < fromDate) break;
      if (types.Contains(keys_[i].Type) && visit(items_[i].get())) break;
    }
  }
  lastFound_ = first;
  return first;
}

TDrugEntry* TVMR::FindDrug(std::string_view pattern, TDateTime toDate, TDateTime fromDate) {
  // The commas in the pattern become alternatives, and the search stops at the first drug found.
  return static_cast<TDrugEntry*>(FindEntry(CommasToBars(pattern), TEntryTypes{etDrug}, 1, toDate, fromDate));
}

void TVMR::MarkTentativeFromLab() {
  // The flag is set at the start, so the early return also counts as done. Notify clears it on the
  // next addition.
  dxTentativeDone_ = true;
  if (!variablesPresent_.Contains(kVarIcpcDx) && !variablesPresent_.Contains(kVarIcd10Dx)) return;
  // keys_ and items_ are walked without a sort here. FindDx calls this only after FindEntry has
  // sorted the list.
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const TKey& k = keys_[i];
    if (k.Type != etLab || (k.VarId != kVarIcpcDx && k.VarId != kVarIcd10Dx)) continue;
    const TLabEntry* lab = AsLab(items_[i].get());
    // The code is taken from the lab name, split at "_" or else at "-", and upper-cased. Every
    // diagnosis of that system whose code starts with it, and which is dated before the lab entry,
    // becomes tentative.
    std::string code = NthField(lab->LabName, 2, "_");
    if (code.empty()) code = NthField(lab->LabName, 2, "-");
    code = Trim(AnsiUpperCase(code));
    // A lab name without a code would otherwise mark every diagnosis.
    if (code.empty()) continue;
    const std::uint8_t system = lab->VarId == kVarIcpcDx ? dsICPC : dsICD10;
    for (TDxEntry* dx : diagnoses_)
      if (dx->System == system && dx->Code.starts_with(code) && dx->Date < lab->Date) dx->MarkTentative();
  }
  dxTentativeDone_ = true;
}

TDxEntry* TVMR::FindDx(std::string_view codes, std::uint8_t system, TDateTime toDate, TDateTime fromDate) {
  const std::string pattern = CommasToBars(codes);
  // FindEntry first checks that some diagnosis in the period matches, and it also sorts the list.
  // Without such a match, the tentative marking and the second walk are skipped.
  if (FindEntry(pattern, TEntryTypes{etDx}, 1, toDate, fromDate) == nullptr) return nullptr;
  if (!items_.empty() && !dxTentativeDone_) MarkTentativeFromLab();
  const TDateTime toExclusive = EndOfDay(toDate);
  for (TDxEntry* dx : diagnoses_) {
    if (dx->Date < fromDate || dx->Date >= toExclusive || dx->Tentative) continue;
    // A system of 0, on either the entry or the request, accepts any system.
    if (dx->System != system && dx->System != 0 && system != 0) continue;
    if (dx->Matches(pattern)) return dx;
  }
  return nullptr;
}

bool TVMR::HasDocSince(std::string_view docId, TDateTime toDate, TDateTime fromDate) {
  SortNow();
  // items_ is newest first after SortNow, so the walk stops at the first entry older than
  // fromDate. Doc ids are compared without regard to case.
  for (const auto& e : items_) {
    if (e->Date < fromDate) break;
    if (e->Date <= toDate && AnsiSameText(e->DocId, docId)) return true;
  }
  return false;
}

void TVMR::DocInPeriod(double& score, std::string& docId, TDateTime toDate, TDateTime fromDate) {
  if (fromDate > toDate) throw EVMRError("DocInPeriod: FromDate>ToDate");
  SortNow();
  struct TTally {
    std::string DocId;
    double Total = 0;
  };
  std::vector<TTally> tallies;
  const TDateTime now = Now();
  double weight = 10;
  for (const auto& e : items_) {
    if (e->Date > toDate) continue;
    if (e->Date < fromDate) break;
    auto it = std::find_if(tallies.begin(), tallies.end(), [&](const TTally& t) { return AnsiSameText(t.DocId, e->DocId); });
    if (it == tallies.end()) it = tallies.insert(tallies.end(), TTally{e->DocId, 0});
    // Each entry weighs less than the one before it.
    weight /= (now - e->Date) / 365 + 1;
    // Lab entries count 0.5, drugs 1.5 and diagnoses 1. Other types only lower the weight.
    const double factor = e->EntryType == etLab ? 0.5 : e->EntryType == etDrug ? 1.5 : e->EntryType == etDx ? 1 : 0;
    it->Total += weight * factor;
  }
  score = 0;
  docId.clear();
  const TTally* best = nullptr;
  for (const TTally& t : tallies)
    if (best == nullptr || t.Total > best->Total) best = &t;
  if (best != nullptr) {
    docId = Trim(AnsiUpperCase(best->DocId));
    score = best->Total;
  }
}

int TVMR::SmokingStatus(TLabEntry*& entry, bool useCache, TDateTime aDate) {
  entry = nullptr;
  const TLabClassificator& lc = LabClassificator();
  if (useCache) {
    // With useCache, only the cached value is used. It is truncated, so 2.7 gives 2, and any value
    // the classificator rejects gives ssUnknown.
    const double v = AbstractValues[kVarSmokingStatus];
    return lc.IsValid(kVarSmokingStatus, v) ? static_cast<int>(std::trunc(v)) : ssUnknown;
  }
  // Updating the abstractions may add smoking-status entries, so it runs before the lookup.
  if (!AbstractionsUpToDate) UpdateAbstractions();
  entry = LatestLab(kVarSmokingStatus, aDate, 0);
  if (entry != nullptr) {
    const double v = entry->Value();
    // The values 1, 2 and 3 are returned as they are, and 0 falls through to the daily-smoker
    // value. entry still points to the status entry after that fallback.
    if (v == 1 || v == 2 || v == 3) return static_cast<int>(v);
    if (v != 0) return ssUnknown;
  }
  const TLabEntry* daily = LatestLab(kVarDailySmoker, aDate, 0);
  if (daily == nullptr) return ssUnknown;
  if (daily->Value() == 1) return ssCurrent;
  if (daily->Value() == 0) return ssNever;
  return ssUnknown;
}

// ------------------------------------------------------------ abstractions

void TVMR::UpdateAbstractions() {
  if (AbstractionsUpToDate) return;
  LogObject().Add("TVMR.UpdateAbstractions: Called");
  const long double start = HighResMilliseconds();
  SortNow();
  // A repeated run replaces its own earlier results.
  struct TRestore {
    // Puts RemoveDuplicates back to its earlier value when the function leaves, even by an
    // exception.
    bool& flag;
    bool saved;
    ~TRestore() { flag = saved; }
  } restore{RemoveDuplicates, RemoveDuplicates};
  RemoveDuplicates = true;
  const int countBefore = Count();

  // The entries present now, oldest first. Abstracted entries are left out
  // here, so the walk never meets one that a replacement has freed.
  // Only the kinds that take part are walked.
  const TDateTime limit = Now() + 0.5;
  std::vector<TVMREntry*> walk;
  // keys_ is newest first, so walking it backwards collects the entries oldest first. The weight,
  // creatinine and smoking state below depend on that order.
  for (std::size_t i = keys_.size(); i-- > 0;) {
    const TKey& k = keys_[i];
    if (k.Date >= limit || k.Source == esAbstracted) continue;
    const bool takesPart =
        k.Type == etDrug || k.Type == etDx ||
        (k.Type == etLab && (k.VarId == kVarWeight || k.VarId == kVarCreatinine || k.VarId == kVarTobaccoGrams ||
                             k.VarId == kVarSmokingStatus || k.VarId == kVarDailySmoker));
    if (takesPart) walk.push_back(items_[i].get());
  }

  const TLabClassificator& lc = LabClassificator();
  int added = 0;
  // Every addition has source esAbstracted and sequence -1. added counts only those that AddLab
  // accepts.
  auto addLab = [&](int varId, std::string_view labName, std::string_view rawData, double value, TDateTime date) {
    if (AddLab(varId, labName, -1, esAbstracted, rawData, value, date) != nullptr) ++added;
  };

  const TLabEntry* weight = nullptr;
  const TLabEntry* creatinine = nullptr;
  auto cockcroftGault = [&](const TLabEntry* current) {
    const double w = weight->Value();
    const double c = creatinine->Value();
    // Outside these ranges no value is added. For example, weight 70, creatinine 80 and age 60
    // with gender other than 2 give 80 × 70 × 1.23 / 80 = 86.1.
    if (w < 40 || w > 250 || c < 20 || c > 2000) return;
    const double k = patient_->GetGenderId() == 2 ? 1.04 : 1.23;
    const double age = (current->Date - patient_->GetDOB()) / 365.25;
    // The result is rounded to one decimal, half to even.
    const double value = static_cast<double>(RoundHalfEven((140 - age) * w * k / c * 10)) / 10;
    addLab(kVarCockcroftGault, lc.VarName(kVarCockcroftGault), "", value, current->Date);
  };
  bool hasSmoked = false;
  // Prescriptions and diagnoses repeat: each distinct match text is matched once.
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using TSeen = std::unordered_map<std::string, bool, THash, std::equal_to<>>;
  TSeen seenDrugs, seenIcpc, seenIcd;
  std::string text;
  auto matches = [&text](TSeen& seen, const char* pattern, const TVMREntry* e) {
    text.clear();
    e->AppendBody(text);  // the match text
    const auto it = seen.find(std::string_view(text));
    if (it != seen.end()) return it->second;
    const bool hit = RegExMatches(pattern, text);
    seen.emplace(text, hit);
    return hit;
  };

  for (TVMREntry* e : walk) {
    if (IsLab(e)) {
      const TLabEntry* lab = AsLab(e);
      const int var = lab->VarId;
      if (patient_ != nullptr && var == kVarWeight) {
        weight = lab;
        // The value is computed when this weight comes less than six whole months (of 30.4375
        // days) after the last creatinine. For example, 190 days gives 6.24, which truncates to 6
        // and so fails.
        if (creatinine != nullptr && std::trunc((weight->Date - creatinine->Date) / 30.4375) < 6) cockcroftGault(weight);
      } else if (patient_ != nullptr && var == kVarCreatinine) {
        creatinine = lab;
        // The value is computed when this creatinine comes less than five whole years after the
        // last weight.
        if (weight != nullptr && std::trunc((creatinine->Date - weight->Date) / 365.25) < 5) cockcroftGault(creatinine);
      } else if (var == kVarTobaccoGrams || var == kVarDailySmoker) {
        // A rounded value above 0 gives current smoking and remembers it. 0 gives past smoking if
        // smoking was seen earlier in the walk, and otherwise, for tobacco grams only, a
        // daily-smoker value of 0. -1 adds nothing.
        const long r = RoundHalfEven(lab->Value());
        if (r > 0) hasSmoked = true;
        if (r != -1) {
          if (r != 0) addLab(kVarSmokingStatus, lc.NiceName(kVarSmokingStatus), lab->AsText(), ssCurrent, lab->Date);
          else if (hasSmoked) addLab(kVarSmokingStatus, lc.NiceName(kVarSmokingStatus), lab->AsText(), ssPast, lab->Date);
          else if (var == kVarTobaccoGrams) addLab(kVarDailySmoker, lc.NiceName(kVarDailySmoker), lab->AsText(), 0, lab->Date);
        }
      } else if (var == kVarSmokingStatus) {
        const long r = RoundHalfEven(lab->Value());
        // Status values 2 and 3 also count as smoking seen earlier, so a later 0 is recorded as
        // past smoking.
        if (r == 2 || r == 3) hasSmoked = true;
      }
    } else if (e->EntryType == etDrug) {
      const auto* drug = static_cast<const TDrugEntry*>(e);
      // The match result for each distinct match text is cached, so repeated prescriptions are
      // matched by regex only once.
      if (matches(seenDrugs, "N07BA|CHAMPIX|NICORETTE|NICOTINELL|ZYBAN", drug)) {
        LogObject().Add(Format("TVMR.UpdateAbstractions: Adding motivation \"%s\"", {drug->DrugName}));
        addLab(kVarQuitWish, drug->DrugName, drug->AsText(), 1, drug->Date);
      }
    } else if (e->EntryType == etDx) {
      const auto* dx = static_cast<const TDxEntry*>(e);
      if ((dx->System == dsICPC && matches(seenIcpc, "P17", dx)) ||
          (dx->System == dsICD10 && matches(seenIcd, "Z7[12].*t[ao]ba(c|k)|F17", dx))) {
        LogObject().Add(Format("TVMR.UpdateAbstractions: Adding smoking \"%s\"", {dx->Name}));
        addLab(kVarSmokingStatus, dx->Name, dx->AsText(), ssCurrent, dx->Date);
      }
    }
  }
  // New entries leave the list unsorted, so it is sorted again before the flag is set.
  if (added > 0) SortNow();
  LogObject().Add(Format("TVMR.UpdateAbstractions: a=%d, n=%d, Time=%s", {countBefore, Count(), ElapsedText(3, start)}));
  AbstractionsUpToDate = true;
}

// ------------------------------------------------------------ rendering

std::string TVMR::AsXML(bool includeNotes, TXmlEncoding encoding) {
  if (patient_ == nullptr) throw EVMRError("TVMR.AsXML: Internal error, the record has no patient");
  SortNow();
  const std::string patId = patient_->GetID();
  std::string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const TVMREntry* e = items_[i].get();
    if (!includeNotes && e->EntryType == etText) continue;
    try {
      std::string row = e->AsXML(patId);
      // Entries with an empty row are skipped. Each other row ends in CR LF.
      if (row.empty()) continue;
      out += row;
      out += "\r\n";
    } catch (const std::exception& ex) {
      LogObject().Add("TVMR.AsXML: " + std::string(ex.what()) +
                      Format(" at %d (%d) ^r", {static_cast<int>(i), static_cast<int>(e->EntryType)}));
      // The first entry that throws is logged and ends the output, so the result holds only the
      // rows before it.
      break;
    }
  }
  return EncodeXmlText(out, encoding);
}

void TVMR::AsHtml(TStringList& lines, TEntryTypes types, std::string_view filter) {
  const std::string pattern = Trim(filter);
  // An empty filter shows every row. A filter that compiles is used as a regex, and any other
  // filter is matched as upper-cased text.
  enum { kAll, kRegEx, kText } mode = pattern.empty() ? kAll : IsValidRegEx(pattern) ? kRegEx : kText;
  const std::string upperPattern = mode == kText ? AnsiUpperCase(pattern) : std::string();
  auto passes = [&](TVMREntry& e) {
    if (mode == kAll) return true;
    if (mode == kRegEx) return e.Matches(pattern);
    return AnsiUpperCase(e.AsText()).find(upperPattern) != std::string::npos;
  };
  // A lab value of 14 or 15 that repeats the blood-pressure entry of its day
  // is shown in that entry's row only.
  auto repeatsBP = [&](const TLabEntry* lab) {
    int s = -1, d = -1;
    bool byBPEntry = false;
    if (ScanBP(s, d, lab->Date, true, &byBPEntry) < 0 || !byBPEntry) return false;
    const long v = RoundHalfEven(lab->Value());
    return lab->VarId == kVarSystolic ? v == s : v == d;
  };

  lines.Add("<table bgcolor=\"white\" width=\"100%\">");
  SortNow();
  const TVMREntry* lastShown = nullptr;
  bool haveShownDate = false;
  double lastShownDay = 0;
  auto dateDiffers = [&](TDateTime date) { return !haveShownDate || WholeDay(date) != lastShownDay; };
  auto shown = [&](TDateTime date) {
    haveShownDate = true;
    lastShownDay = WholeDay(date);
  };

  const std::size_t n = items_.size();
  std::size_t i = 0;
  while (i < n) {
    TVMREntry* e = items_[i].get();
    std::size_t next = i + 1;
    if (!types.Contains(e->EntryType)) {
      i = next;
      continue;
    }
    try {
      if (IsLab(e)) {
        // Lab entries that follow each other are gathered into one row, until set.Add refuses an
        // entry.
        TLabSetEntry set(this, e->Source, e->Date);
        set.ShowUnclassified = ShowUnclassified;
        std::size_t j = i;
        for (; j < n; ++j) {
          TVMREntry* f = items_[j].get();
          if (IsLab(f)) {
            const TLabEntry* lab = AsLab(f);
            // Entries skipped here are not added, and the walk goes on to the next entry.
            if ((lab->VarId == kVarSystolic || lab->VarId == kVarDiastolic) && repeatsBP(lab)) continue;
            if (lab->Source == esSurvey &&
                (lab->VarId == kVarUnclassified || lab->VarId == kVarIcpcDx || lab->VarId == kVarIcd10Dx))
              continue;
          }
          if (!set.Add(f)) break;
        }
        next = j;  // the entry that ended the set is walked next
        if (set.Count > 0) {
          set.ShowDate = dateDiffers(set.Date);
          if (passes(set)) {
            lines.Add(set.HtmlRow());
            lastShown = nullptr;
            shown(set.Date);
          }
        }
      } else if (lastShown == nullptr || !e->SameAs(lastShown)) {
        // The date is shown only when its day differs from that of the last row shown.
        e->ShowDate = dateDiffers(e->Date);
        if (passes(*e)) {
          lines.Add(e->HtmlRow());
          lastShown = e;
          shown(e->Date);
        }
      }
    } catch (const std::exception& ex) {
      // An entry that throws is logged, and the walk goes on with the next one.
      LogObject().Add(Format("TVMR.AsHtml: Failed with %s at %d (%s)", {ex.what(), static_cast<int>(i), SafeAsText(e)}));
    }
    i = next;
  }
  lines.Add("</table>");
}

}  // namespace orvex
