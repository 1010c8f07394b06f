// Adding and removing entries and their payloads.
#include <algorithm>
#include <new>

#include "common/codes.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint {
namespace {

// A slot whose handle could not be created again after a removal gets one
// when it is next used.
int32_t EnsureHandle(TemplateHandle* handle) {
  if (handle->number != 0) return 0;
  *handle = TemplateHandle{};
  return HandleInit(handle);
}

// Slots are unique in the index; an entry not moved by sorting sits at the
// position of its slot.
int32_t PositionOfSlot(uint32_t slot) {
  const TemplateDatabase& db = Tdb();
  if (slot < db.count && db.index[slot].slot == slot) return static_cast<int32_t>(slot);
  for (uint32_t p = 0; p < db.count; ++p) {
    if (db.index[p].slot == slot) return static_cast<int32_t>(p);
  }
  return -1;
}

}  // namespace

uint32_t EntryBytes(const IndexEntry& entry) {
  return static_cast<uint32_t>(entry.reducedLength) + entry.fullLength + entry.payloadLength;
}

int32_t AddEntry(uint32_t userId, uint32_t serverId) {
  TemplateDatabase& db = Tdb();
  if (db.count == db.capacity) {
    // The last step stops at the limit rather than past it, so every entry
    // up to kMaxEntries can be enrolled.
    if (db.capacity >= kMaxEntries) return ToInt(FpCode::kNoMemory);
    const int32_t grown = EnsureCapacity(std::min(NextCapacity(db.capacity), kMaxEntries));
    if (grown != 0) return grown;
    if (db.count == db.capacity) return ToInt(FpCode::kNoMemory);
  }
  if (!db.probe.valid) return ToInt(FpCode::kNoCandidate);
  const uint32_t n = db.count;
  TemplateHandle& full = db.fullTemplates[n];
  TemplateHandle& reduced = db.reducedTemplates[n];
  int32_t result = EnsureHandle(&full);
  if (result == 0) result = EnsureHandle(&reduced);
  if (result != 0) return result;

  IndexEntry entry{};
  entry.userId = userId;
  entry.serverId = serverId;
  entry.slot = n;
  result = EngineImportTemplate(&db.probe.full, 0);
  if (result == 0) result = BuildProbe(&full, &reduced, &entry.qualityByte, &entry.imageStat);
  if (result == 0) result = BuildCompactBlock(&db.probe.compact);
  if (result != 0) return result;
  db.compactBlocks[n] = db.probe.compact;
  entry.fullLength = static_cast<uint16_t>(full.size);
  entry.reducedLength = static_cast<uint16_t>(reduced.size);
  entry.adaptationBudget = kInitialAdaptationBudget;
  db.payloads[n].bytes.clear();
  db.index[n] = entry;
  db.positionOfPair.emplace(PairKey(userId, serverId), n);
  db.count = n + 1;
  db.sortMode = kUnsorted;
  db.dirty = 1;
  MarkIndexChanged();
  return 0;
}

int32_t RemoveEntry(int32_t position) {
  TemplateDatabase& db = Tdb();
  if (position < 0 || static_cast<uint32_t>(position) >= db.count) return -1;
  const uint32_t p = static_cast<uint32_t>(position);
  const uint32_t s = db.index[p].slot;
  const uint32_t last = db.count - 1;
  if (s > last) return -1;

  // The released handles go to the end and get fresh storage there, so no
  // two slots ever name one handle.
  for (auto* templates : {&db.fullTemplates, &db.reducedTemplates}) {
    TemplateHandle& gone = (*templates)[s];
    if (gone.number != 0) (void)HandleRelease(&gone);
    gone = TemplateHandle{};
    std::rotate(templates->begin() + s, templates->begin() + s + 1, templates->begin() + last + 1);
    (void)HandleInit(&(*templates)[last]);
  }
  std::rotate(db.compactBlocks.begin() + s, db.compactBlocks.begin() + s + 1, db.compactBlocks.begin() + last + 1);
  db.compactBlocks[last] = CompactMinutiae{};
  ReleasePayload(s);
  std::rotate(db.payloads.begin() + s, db.payloads.begin() + s + 1, db.payloads.begin() + last + 1);

  std::copy(db.index.begin() + p + 1, db.index.begin() + last + 1, db.index.begin() + p);
  db.index[last] = IndexEntry{};
  for (uint32_t i = 0; i < last; ++i) {
    if (db.index[i].slot > s) --db.index[i].slot;
  }
  db.count = last;
  db.dirty = 1;
  RebuildPairLookup();
  MarkIndexChanged();
  return 0;
}

int32_t AssignPayload(uint32_t slot, const uint8_t* bytes, uint32_t length) {
  TemplateDatabase& db = Tdb();
  if (slot >= db.payloads.size()) return ToInt(FpCode::kBadArgument);
  if (length > 0xFFFF || (length > 0 && bytes == nullptr)) return ToInt(FpCode::kNoMemory);
  // Built aside, so a failure keeps the old payload.
  std::vector<uint8_t> copy;
  try {
    copy.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return ToInt(FpCode::kNoMemory);
  }
  db.payloads[slot].bytes.swap(copy);
  WipeBytes(copy);  // the old payload
  return 0;
}

int32_t SetPayload(uint32_t slot, const uint8_t* bytes, uint32_t length) {
  TemplateDatabase& db = Tdb();
  if (slot >= db.count) return ToInt(FpCode::kBadArgument);
  const int32_t assigned = AssignPayload(slot, bytes, length);
  if (assigned != 0) return assigned;
  const int32_t p = PositionOfSlot(slot);
  if (p >= 0) db.index[p].payloadLength = static_cast<uint16_t>(length);
  return 0;
}

void ReleasePayload(uint32_t slot) {
  TemplateDatabase& db = Tdb();
  if (slot >= db.payloads.size()) return;
  WipeBytes(db.payloads[slot].bytes);
  std::vector<uint8_t>().swap(db.payloads[slot].bytes);
  const int32_t p = PositionOfSlot(slot);
  if (p >= 0) db.index[p].payloadLength = 0;
}

int32_t EntryLengths(uint32_t slot, uint32_t* full, uint32_t* reduced, uint32_t* payload) {
  *full = *reduced = *payload = 0;
  const int32_t p = PositionOfSlot(slot);
  if (p < 0) return -1;
  const IndexEntry& entry = Tdb().index[p];
  *full = entry.fullLength;
  *reduced = entry.reducedLength;
  *payload = entry.payloadLength;
  return p;
}

}  // namespace kova::fingerprint
