/*
 * Owns the single database instance, grows its storage, looks up entries and empties it. Growth
 * first sizes the plain arrays and then creates template handles slot by slot, so the capacity
 * counts slots that got both handles. Lookups go through a hash of the user and server pair, which
 * has to be rebuilt whenever positions change.
 */
#include "fingerprint/template_db/template_database.h"

#include <new>

#include "common/codes.h"

namespace kova::fingerprint {

TemplateDatabase& Tdb() {
  static TemplateDatabase instance;
  return instance;
}

uint32_t NextCapacity(uint32_t capacity) {
  // Steps widen with size: 90 grows to 100, 100 to 200, 1000 to 2000.
  if (capacity < 100) return capacity + 10;
  if (capacity < 1000) return capacity + 100;
  return capacity + 1000;
}

void MarkIndexChanged() { ++Tdb().generation; }
void MarkProbeReplaced() { ++Tdb().generation; }

void RebuildPairLookup() {
  TemplateDatabase& db = Tdb();
  db.positionOfPair.clear();
  for (uint32_t p = 0; p < db.count; ++p) {
    // emplace keeps the first position of a pair.
    db.positionOfPair.emplace(PairKey(db.index[p].userId, db.index[p].serverId), p);
  }
}

int32_t EnsureCapacity(uint32_t n) {
  TemplateDatabase& db = Tdb();
  if (n == 0) n = 10;
  // Comes before the capacity test, so even a call that needs no growth creates a missing probe.
  if (!db.probeCreated) {
    db.probe = Probe{};
    int32_t made = HandleInit(&db.probe.full);
    if (made == 0) made = HandleInit(&db.probe.reduced);
    if (made != 0) {
      if (db.probe.full.number != 0) (void)HandleRelease(&db.probe.full);
      db.probe = Probe{};
      return made;
    }
    db.probeCreated = true;
  }
  if (n <= db.capacity) return 0;
  if (n > kMaxEntries) return ToInt(FpCode::kNoMemory);
  try {
    db.compactBlocks.resize(n, CompactMinutiae{});
    // Reserved here so that the push_back calls below do not reallocate and cannot throw after
    // handles have been created.
    db.fullTemplates.reserve(n);
    db.reducedTemplates.reserve(n);
    db.payloads.resize(n);
    db.index.resize(n, IndexEntry{});
    db.positionOfPair.reserve(n);
  } catch (const std::bad_alloc&) {
    return ToInt(FpCode::kNoMemory);
  }
  // Handles are created one slot at a time; the capacity is what both
  // template arrays reached, so a failure leaves a consistent database.
  int32_t result = 0;
  while (db.fullTemplates.size() < n) {
    TemplateHandle full{};
    TemplateHandle reduced{};
    result = HandleInit(&full);
    if (result == 0) {
      result = HandleInit(&reduced);
      if (result != 0) (void)HandleRelease(&full);
    }
    if (result != 0) break;
    db.fullTemplates.push_back(full);
    db.reducedTemplates.push_back(reduced);
  }
  db.capacity = static_cast<uint32_t>(db.fullTemplates.size());
  return result;
}

int32_t FindEntry(uint32_t userId, uint32_t serverId) {
  TemplateDatabase& db = Tdb();
  // The first lookup on an unused database sets up ten slots; a failure there can be ignored,
  // since nothing can be found either way.
  if (db.capacity == 0) {
    (void)EnsureCapacity(0);
    return -1;
  }
  const auto found = db.positionOfPair.find(PairKey(userId, serverId));
  return found == db.positionOfPair.end() ? -1 : static_cast<int32_t>(found->second);
}

int32_t ClearDatabase() {
  TemplateDatabase& db = Tdb();
  int32_t result = 0;
  auto release = [&result](TemplateHandle& handle) {
    if (handle.number == 0) return;
    const int32_t released = HandleRelease(&handle);
    // One failed release does not stop the others; the last failure is what the caller sees.
    if (released != 0) result = released;
    handle = TemplateHandle{};
  };
  if (db.probeCreated) {
    release(db.probe.full);
    release(db.probe.reduced);
  }
  for (TemplateHandle& handle : db.fullTemplates) release(handle);
  for (TemplateHandle& handle : db.reducedTemplates) release(handle);
  for (Payload& payload : db.payloads) WipeBytes(payload.bytes);

  // The counter must survive the reset: starting again from 0 could match the value a running
  // search remembers, and that search would go on over an emptied database.
  const uint64_t generation = db.generation;
  db = TemplateDatabase{};
  db.generation = generation + 1;
  db.dirty = 1;
  return result;
}

int32_t FingerprintClear() {
  if (!EngineStarted()) {
    const int32_t started = EngineStart();
    if (started != 0) return started;
  }
  return ClearDatabase();
}

int32_t TemplateDbIsDirty(uint32_t* dirty) {
  *dirty = Tdb().dirty;
  return 0;
}

}  // namespace kova::fingerprint
