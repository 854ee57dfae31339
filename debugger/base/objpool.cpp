/*
 * Keeps one table of named objects and serves reads, writes and change subscriptions by names such
 * as "Term:2.CHAR". A name is split into object, instance and value part; the table finds the
 * object, and the object turns the value part into an index. Subscribing to an object that is not
 * there puts a placeholder in the table, which OP_Include later replaces and OP_Remove puts back,
 * carrying subscriptions across by value name. Subscribers are stored as pool ids, and
 * notifications go out over copies of the lists because a callback may change them. A generation
 * counter tells cached lookups when the table has changed.
 */
#include "debugger/base/objpool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <tuple>

#include "debugger/base/evaluator.h"

namespace {

// The subscriber is held as a pool id, -1 when none was given, so a vanished subscriber is noticed
// at lookup. ownIndex is the subscriber's own number, handed back to its Notify. active is true
// once the object has been told through its Subscribe; only then is Unsubscribe owed.
struct Subscription {
  int subscriber;
  int ownIndex;
  int flags;
  bool substitute;
  bool active;
};

// Both bounds are inclusive, and a single value has first equal to last. For a placeholder the
// bounds are positions in its name list, not the real object's indexes.
struct Range {
  uint32_t first, last;
  std::vector<Subscription> subscriptions;
  bool Holds(uint32_t index) const { return index >= first && index <= last; }
};

enum { FREE = 0, OBJECT = 1, HOLDER = 2 };

// object is non-null whenever state is not FREE; the lookups dereference it on that ground.
struct Entry {
  Object *object = nullptr;
  int state = FREE;
  std::vector<Range> ranges;
};

// The name part of a pool name ("Term:2.CHAR" -> "Term") and its instance (2; 0 when none).
void SplitName(const char *text, std::string &name, int &instance) {
  const char *end = text + std::strcspn(text, ":.");
  name.assign(text, end);
  instance = 0;
  // Digits are read up to the first other character, so "Term:x" gives 0. The limit on n stops the
  // loop at 9999999 at most, before a long can overflow.
  if (*end == ':') {
    long n = 0;
    for (const char *p = end + 1; *p >= '0' && *p <= '9' && n < 1000000; ++p)
      n = n * 10 + (*p - '0');
    instance = static_cast<int>(n);
  }
}

// The value part: the text after the first '.'; null when there is none.
const char *ValuePart(const char *text) {
  const char *dot = std::strchr(text, '.');
  return dot ? dot + 1 : nullptr;
}

// Accepts "#" and hex digits to the end of the text: "#1F" gives 31. The digit test after '#'
// keeps out the blanks and signs that strtoull would skip or accept. On failure value is left as
// it was.
bool ParseHex(const char *text, uint32_t &value) {
  if (!text || *text != '#' || !std::isxdigit(static_cast<unsigned char>(text[1])))
    return false;
  char *end = nullptr;
  unsigned long long parsed = std::strtoull(text + 1, &end, 16);
  // Input too long for strtoull comes back as its maximum, so this comparison refuses that too.
  if (*end != '\0' || parsed > 0xFFFFFFFFull)
    return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

} // namespace

// The pool's table and the operations that reach into it.
struct ObjectPool {
  // A fixed array, so Entry pointers stay valid while callbacks include or remove objects.
  // Pointers into an entry's ranges do not.
  Entry entries[OP_MAX_OBJECTS];
  // One past the highest id in use since the pool was last emptied; entries below it may be FREE.
  int used = 0;
  // Raised on each change of the table. A Value's cached object and index count only while its
  // stored generation equals this one.
  uint32_t generation = 1;
  // Notifications running, as (subscriber, own index): a subscriber is not told again meanwhile.
  std::set<std::pair<int, int>> busy;

  // Also the membership test: the id must be in range and the entry must hold this very object, so
  // a stale poolId_ gives null.
  Entry *EntryOf(Object *object) {
    if (!object || object->poolId_ < 0 || object->poolId_ >= used)
      return nullptr;
    Entry &entry = entries[object->poolId_];
    return entry.object == object ? &entry : nullptr;
  }

  // Placeholders are found too, so later subscriptions to an absent object share one.
  Object *Find(const char *text) {
    std::string name;
    int n = 0;
    SplitName(text, name, n);
    for (int id = 0; id < used; ++id) {
      Entry &e = entries[id];
      if (e.state == FREE || name != e.object->name_)
        continue;
      int instance = e.object->instance_;
      // No number, 0 and 1 mean the same instance: "Term" and "Term:1" both find instance 0 or 1,
      // while "Term:2" finds only instance 2.
      if (instance == n || (n < 2 && (instance == 0 || instance == 1)))
        return e.object;
    }
    return nullptr;
  }

  // Prefers a gap to growing the table and gives -1 when it is full. Nothing is reserved: call
  // Place before asking for another id.
  int FreeId() {
    for (int id = 0; id < used; ++id)
      if (entries[id].state == FREE)
        return id;
    return used < OP_MAX_OBJECTS ? used : -1;
  }

  void Place(Object *object, int id, int state) {
    object->poolId_ = id;
    entries[id].object = object;
    entries[id].state = state;
    if (id >= used)
      used = id + 1;
    ++generation;
  }

  // A notification that would re-enter the same subscriber with the same own index is dropped, not
  // queued. This ends the loop when a subscriber's reaction changes the value it is being told
  // about.
  void Notify(int subscriber, int ownIndex, Param *param) {
    Object *target = OP_GetObject(subscriber);
    auto key = std::make_pair(subscriber, ownIndex);
    if (!target || busy.count(key))
      return;
    busy.insert(key);
    target->Notify(ownIndex, param);
    busy.erase(key);
  }

  // Subscribing and withdrawing, shared by subscriptions and substitutions.
  int Subscribe(Object *subscriber, int ownIndex, const char *text, int flags, bool substitute) {
    if (!text || !*text)
      return 0;
    Object *object = Find(text);
    if (!object) {
      std::string name(text, std::strcspn(text, "."));
      // The placeholder enters itself in the pool while it is constructed; a negative id
      // afterwards means the pool was full.
      object = new PlaceHolder(name.c_str());
      if (object->poolId_ < 0) {
        delete object;
        return 0;
      }
    }
    const char *part = ValuePart(text);
    if (!part)
      return 0;
    uint32_t first = OP_NO_INDEX, last = OP_NO_INDEX;
    if (!ResolveRange(object, text, part, first, last))
      return 0;
    int firstId = object->poolId_, lastId = object->poolId_;
    uint32_t firstIndex = first, lastIndex = last;
    // The object may redirect a value to another object and index. Both ends of a range must land
    // in the same object, since one entry holds the whole range.
    object->RequestSubscription(first, &firstId, &firstIndex);
    if (last != first)
      object->RequestSubscription(last, &lastId, &lastIndex);
    else
      lastId = firstId, lastIndex = firstIndex;
    if (firstId != lastId)
      return 0;
    Object *target = OP_GetObject(firstId);
    Entry *entry = EntryOf(target);
    if (!entry)
      return 0;
    Range *range = nullptr;
    for (Range &r : entry->ranges)
      if (r.first == firstIndex && r.last == lastIndex)
        range = &r;
    if (!range) {
      entry->ranges.push_back(Range{firstIndex, lastIndex, {}});
      // The pointer is taken after push_back, which may have moved the ranges.
      range = &entry->ranges.back();
    }
    int id = subscriber ? subscriber->poolId_ : -1;
    // Subscribing twice succeeds but keeps the first entry, with its own index and flags. A plain
    // subscription and a substitution by the same subscriber count as different.
    for (const Subscription &s : range->subscriptions)
      if (s.subscriber == id && s.substitute == substitute)
        return 1;
    range->subscriptions.push_back(Subscription{id, ownIndex, flags, substitute, true});
    target->Subscribe(id, firstIndex, lastIndex, substitute ? 1 : 0);
    return 1;
  }

  // Without a value part, this removes the subscriber's entries of the given kind in every range
  // of the object. The answer is 1 even if nothing matched.
  int Withdraw(Object *subscriber, const char *text, bool substitute) {
    if (!text || !*text)
      return 0;
    Object *object = Find(text);
    Entry *entry = EntryOf(object);
    if (!entry)
      return 0;
    int id = subscriber ? subscriber->poolId_ : -1;
    auto removeFrom = [&](Range &range) {
      auto &subs = range.subscriptions;
      for (auto it = subs.begin(); it != subs.end();)
        if (it->subscriber == id && it->substitute == substitute) {
          if (it->active)
            object->Unsubscribe(id, range.first, range.last, substitute ? 1 : 0);
          it = subs.erase(it);
        } else {
          ++it;
        }
    };
    const char *part = ValuePart(text);
    if (!part) {
      for (Range &range : entry->ranges)
        removeFrom(range);
    } else {
      uint32_t first = OP_NO_INDEX, last = OP_NO_INDEX;
      if (!ResolveRange(object, text, part, first, last))
        return 0;
      for (Range &range : entry->ranges)
        if (range.first == first && range.last == last)
          removeFrom(range);
    }
    // Empty ranges go only now, because erasing them inside the loops above would invalidate the
    // iteration.
    std::erase_if(entry->ranges, [](const Range &r) { return r.subscriptions.empty(); });
    return 1;
  }

  // "#first-#last" names a range; any other value part is resolved through the object's value lookup.
  bool ResolveRange(Object *&object, const char *text, const char *part, uint32_t &first, uint32_t &last) {
    const char *dash = std::strstr(part, "-#");
    if (part[0] == '#' && dash) {
      // For "#10-#1F" low is "#10" and high is "#1F"; dash + 1 keeps the '#' that ParseHex needs.
      // The parsed numbers only prove the syntax, as the indexes come from the object itself. If
      // either half is not hex, the whole part is looked up as one name.
      std::string low(part, dash), high(dash + 1);
      uint32_t a = 0, b = 0;
      if (ParseHex(low.c_str(), a) && ParseHex(high.c_str(), b)) {
        first = object->GetValueIndex(low.c_str());
        last = object->GetValueIndex(high.c_str());
        return first != OP_NO_INDEX && last != OP_NO_INDEX;
      }
    }
    Value value(text);
    Param param;
    // Called for what it leaves in value, the object and index; the answer is not used, so a value
    // that can't be read now can still be subscribed to.
    object->GetValue(&value, &param, 2);
    if (!value.object_ || value.index_ == OP_NO_INDEX)
      return false;
    object = value.object_;
    first = last = value.index_;
    return true;
  }
};

namespace {

// Declared before gPoolLifetime, so it is destroyed after it and still exists when that destructor
// empties the pool.
ObjectPool gPool;

// The pool joins the evaluator: OBJPOOL:: names and names no other source knows.
int PoolEval(const char *name, int32_t &value) {
  Param param(PT_NATURAL, 0);
  int answer = OP_GetValue(name, &param, 2);
  if (answer != 1 && answer != 2 && answer != 7)
    return 0;
  value = param.value;
  return 1;
}

int PoolAssign(const char *name, int32_t value) {
  Param param(PT_NATURAL, value);
  return OP_SetValue(name, &param, 2) == 1;
}

int PoolSize(const char *name, uint32_t &size) {
  Param param(PT_NATURAL, 0);
  if (OP_GetValue(name, &param, 2) != 1)
    return 0;
  // The object may change param's type while answering; a type other than byte or word counts as 4
  // bytes.
  size = param.type == PT_BYTE ? 1 : param.type == PT_WORD ? 2 : 4;
  return 1;
}

// The pool joins the evaluator when the library is loaded and is emptied when it is unloaded.
struct PoolLifetime {
  PoolLifetime() {
    EE_Hooks().poolEval = PoolEval;
    EE_Hooks().poolAssign = PoolAssign;
    EE_Hooks().poolSize = PoolSize;
  }
  ~PoolLifetime() { OP_FreePool(); }
} gPoolLifetime;

} // namespace

// Constructing an object does not put it in the pool; OP_Include does. A value part in the name is
// dropped: "Term:2.CHAR" gives the plain name "Term" and the display name "Term:2".
Object::Object(const char *className, const char *name) : className_(className ? className : "") {
  SplitName(name ? name : "", name_, instance_);
  SetInstance(instance_);
}

// An owner that forgets to take its object out of the pool would leave the pool calling a deleted object:
// such an entry is freed here, without notifications.
Object::~Object() {
  if (Entry *entry = gPool.EntryOf(this)) {
    entry->object = nullptr;
    entry->state = FREE;
    entry->ranges.clear();
    // Without this step a cached Value would still hand out the deleted object.
    ++gPool.generation;
  }
}

void Object::SetInstance(int instance) {
  instance_ = instance;
  displayName_ = name_;
  if (instance_ > 0)
    displayName_ += ':' + std::to_string(instance_);
}

const char *Object::Name() { return displayName_.c_str(); }
int Object::Type() { return 0; }
uint32_t Object::GetNofValues() { return 0; }

// The base class knows only "#hex" names; a class with named values must override this, and
// GetValueName to match.
uint32_t Object::GetValueIndex(const char *name) {
  uint32_t value = 0;
  return ParseHex(name, value) ? value : OP_NO_INDEX;
}

const char *Object::GetValueName(uint32_t) { return ""; }

// Fills in the value's object and index, looking the name up again only if the object differs, no
// index is known or the table has changed. A name without a value part fails.
bool Object::Resolve(Value *value) {
  if (!value || !value->name_)
    return false;
  if (value->object_ != this || value->index_ == OP_NO_INDEX || value->generation_ != gPool.generation) {
    const char *part = ValuePart(value->name_);
    uint32_t index = part ? GetValueIndex(part) : OP_NO_INDEX;
    if (index == OP_NO_INDEX)
      return false;
    value->object_ = this;
    value->index_ = index;
    value->generation_ = gPool.generation;
  }
  return true;
}

int Object::GetValue(Value *value, Param *param, int mode) {
  return Resolve(value) ? GetValue(value->index_, param, mode) : 0;
}

int Object::GetValue(uint32_t, Param *, int) { return 3; }

int Object::SetValue(Value *value, Param *param, int mode) {
  return Resolve(value) ? SetValue(value->index_, param, mode) : 0;
}

int Object::SetValue(uint32_t, Param *, int) { return 3; }

// Visits each value even after fn has returned 0; the result is 1 only if no call did. fn gets a
// null value when the read did not answer 1.
int Object::EnumValues(int (*fn)(const char *name, Param *value)) {
  int result = 1;
  for (uint32_t i = 0; i < GetNofValues(); ++i) {
    Param param(PT_NATURAL, 0);
    int read = GetValue(i, &param, 2);
    result &= fn(GetValueName(i), read == 1 ? &param : nullptr) ? 1 : 0;
  }
  return result;
}

int Object::Notify(int, Param *) { return 0; }
int Object::ChangedName() { return 0; }

// By default nothing is redirected. Either output pointer may be null.
int Object::RequestSubscription(uint32_t index, int *objectId, uint32_t *redirected) {
  if (objectId)
    *objectId = poolId_;
  if (redirected)
    *redirected = index;
  return 1;
}

int Object::Subscribe(int, uint32_t, uint32_t, int substitute) { return substitute ? 0 : 1; }
int Object::Unsubscribe(int, uint32_t, uint32_t, int substitute) { return substitute ? 0 : 1; }
int Object::Execute(int, Argument *) { return 0; }
// A negative answer tells OP_ExecuteCommand that the line was not handled here.
int Object::Execute(const char *) { return -1; }
void Object::Update(int, Argument *) {}

int Value::GetValue(Param *param, int mode) {
  Object *object = OP_GetObject(this);
  return object ? object->GetValue(this, param, mode) : 3;
}

int Value::SetValue(Param *param, int mode) {
  Object *object = OP_GetObject(this);
  return object ? object->SetValue(this, param, mode) : 3;
}

// Uses Place directly instead of OP_Include, so it is marked HOLDER and takes no part in instance
// numbering.
PlaceHolder::PlaceHolder(const char *name) : Object("Place Holder", name) {
  int id = gPool.FreeId();
  if (id >= 0)
    gPool.Place(this, id, HOLDER);
}

PlaceHolder::~PlaceHolder() = default; // the object's destructor frees its entry

uint32_t PlaceHolder::GetNofValues() { return static_cast<uint32_t>(names_.size()); }

// Looking up an unknown name adds it, so a subscription can wait for a value nobody has defined
// yet. On a new placeholder "CHAR" gives 0, "LINE" gives 1 and "CHAR" again 0. Even "#10" is
// stored as text and gets a list position, not 16.
uint32_t PlaceHolder::GetValueIndex(const char *name) {
  if (!name)
    return OP_NO_INDEX;
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name)
      return static_cast<uint32_t>(i);
  names_.push_back(name);
  return static_cast<uint32_t>(names_.size() - 1);
}

const char *PlaceHolder::GetValueName(uint32_t index) { return index < names_.size() ? names_[index].c_str() : ""; }

// Returns 0 for null, for an object already in the pool and when the pool is full.
int OP_Include(Object *object) {
  if (!object || gPool.EntryOf(object))
    return 0;
  // Objects of the same name share it with instance numbers; a placeholder of the name gives its entry.
  int same = 0, highest = 0, holderId = -1;
  Object *lone = nullptr;
  for (int id = 0; id < gPool.used; ++id) {
    Entry &e = gPool.entries[id];
    if (e.state == OBJECT && std::strcmp(e.object->PlainName(), object->PlainName()) == 0) {
      ++same;
      lone = e.object;
      highest = std::max(highest, e.object->InstanceNumber());
    } else if (e.state == HOLDER && holderId < 0 && std::strcmp(e.object->Name(), object->PlainName()) == 0) {
      holderId = id;
    }
  }
  // The entry is settled before any renumbering, so a full pool leaves the names as they were.
  int id = holderId >= 0 ? holderId : gPool.FreeId();
  if (id < 0)
    return 0;
  // The second object of a name makes the first ":1" and becomes ":2" itself. After that a
  // newcomer takes the highest number plus one: with 1 and 4 present it gets 5.
  if (same == 1) {
    if (lone->InstanceNumber() != 1) {
      lone->SetInstance(1);
      lone->ChangedName();
    }
    object->SetInstance(2);
    object->ChangedName();
  } else if (same > 1) {
    object->SetInstance(highest + 1);
    object->ChangedName();
  }

  Entry &entry = gPool.entries[id];
  if (entry.state == HOLDER) {
    // The placeholder's subscriptions move over to the object, range by value name.
    Object *holder = entry.object;
    std::vector<Range> kept;
    for (Range &range : entry.ranges) {
      for (const Subscription &s : range.subscriptions)
        if (s.active)
          holder->Unsubscribe(s.subscriber, range.first, range.last, s.substitute ? 1 : 0);
      // The bounds are translated by name: "CHAR" may be 0 in the placeholder and 5 in the object.
      // A range with a name the object doesn't know is dropped.
      uint32_t first = object->GetValueIndex(holder->GetValueName(range.first));
      uint32_t last = object->GetValueIndex(holder->GetValueName(range.last));
      if (first == OP_NO_INDEX || last == OP_NO_INDEX)
        continue;
      Range moved{first, last, range.subscriptions};
      for (Subscription &s : moved.subscriptions)
        s.active = false;
      kept.push_back(std::move(moved));
    }
    entry.ranges.clear();
    entry.object = nullptr;
    entry.state = FREE;
    // The placeholder is cut loose before it is deleted, so its destructor finds no entry to free.
    holder->poolId_ = -1;
    delete holder;
    entry.ranges = std::move(kept);
  }
  gPool.Place(object, id, OBJECT);

  // Runs after Place, so the object already has its pool id when its Subscribe is called. Only the
  // subscriptions moved from the placeholder are still inactive.
  for (Range &range : entry.ranges)
    for (Subscription &s : range.subscriptions)
      if (!s.active) {
        object->Subscribe(s.subscriber, range.first, range.last, s.substitute ? 1 : 0);
        s.active = true;
      }
  // A copy, because the callbacks may subscribe or withdraw and so move the real vectors.
  std::vector<Range> ranges = entry.ranges;
  for (const Range &range : ranges)
    for (const Subscription &s : range.subscriptions) {
      if (s.substitute)
        continue;
      if (s.flags & OPF_TELL_AVAILABLE) {
        Param available(PT_AVAILABLE, 0);
        gPool.Notify(s.subscriber, s.ownIndex, &available);
      }
      // Only a single-value range can be sent as one Param. The availability notice goes first, so
      // the subscriber knows of the object before its value arrives.
      if ((s.flags & OPF_SEND_VALUE) && range.first == range.last) {
        Param value(PT_NATURAL, 0);
        if (object->GetValue(range.first, &value, 2) == 1)
          gPool.Notify(s.subscriber, s.ownIndex, &value);
      }
    }
  return 1;
}

int OP_Remove(Object *object) {
  Entry *entry = gPool.EntryOf(object);
  if (!entry)
    return 0;
  int id = object->poolId_;
  if (entry->state == HOLDER) {
    entry->ranges.clear();
    entry->object = nullptr;
    entry->state = FREE;
    object->poolId_ = -1;
    ++gPool.generation;
    return 1;
  }
  // Subscribers are told while the object is still in its entry, so they can still reach it. The
  // copy guards the loop against changes they make.
  std::vector<Range> ranges = entry->ranges;
  for (const Range &range : ranges)
    for (const Subscription &s : range.subscriptions)
      if (!s.substitute && (s.flags & OPF_TELL_GONE)) {
        Param gone(PT_GONE, 0);
        gPool.Notify(s.subscriber, s.ownIndex, &gone);
      }
  entry = &gPool.entries[id];
  // Walks the live ranges, not the copy, so that subscriptions withdrawn during the notices are
  // not withdrawn twice.
  for (const Range &range : entry->ranges)
    for (const Subscription &s : range.subscriptions)
      if (s.active)
        object->Unsubscribe(s.subscriber, range.first, range.last, s.substitute ? 1 : 0);

  // A placeholder keeps the entry and the subscriptions, by value name, until the object returns.
  auto *holder = new PlaceHolder(object->Name());
  // With a full pool the constructor found no entry and there is nothing to give back; the
  // placeholder takes the object's own entry below.
  if (holder->poolId_ >= 0) { // it took a free entry of its own: move it here
    Entry &taken = gPool.entries[holder->poolId_];
    taken.object = nullptr;
    taken.state = FREE;
  }
  holder->SetInstance(object->InstanceNumber());
  std::vector<Range> waiting;
  for (const Range &range : entry->ranges) {
    // Turns indexes back into names: a range 5 to 7 named "CHAR" and "LINE" becomes 0 to 1 in a
    // new placeholder. Ranges whose bounds have no name cannot be carried over and are dropped.
    std::string firstName = object->GetValueName(range.first), lastName = object->GetValueName(range.last);
    if (firstName.empty() || lastName.empty())
      continue;
    Range moved{holder->GetValueIndex(firstName.c_str()), holder->GetValueIndex(lastName.c_str()),
                range.subscriptions};
    for (Subscription &s : moved.subscriptions)
      s.active = false;
    waiting.push_back(std::move(moved));
  }
  entry->ranges = std::move(waiting);
  object->poolId_ = -1;
  // Reusing the id keeps the waiting ranges, which Place does not touch.
  gPool.Place(holder, id, HOLDER);
  return 1;
}

Object *OP_GetObject(int id) {
  if (id < 0 || id >= gPool.used || gPool.entries[id].state == FREE)
    return nullptr;
  return gPool.entries[id].object;
}

// Refreshes the cached object once the table has changed. The index is reset with it, which makes
// Resolve look up the value part again. A failed search is not relied on later, since a null
// object is always searched anew.
Object *OP_GetObject(Value *value) {
  if (!value || !value->name_)
    return nullptr;
  if (value->object_ && value->generation_ == gPool.generation)
    return value->object_;
  Object *object = gPool.Find(value->name_);
  value->object_ = object;
  value->index_ = OP_NO_INDEX;
  value->generation_ = gPool.generation;
  return object;
}

int OP_GetValue(const char *name, Param *param, int mode) {
  if (!name)
    return 3;
  Object *object = gPool.Find(name);
  if (!object)
    return 3;
  Value value(name);
  return object->GetValue(&value, param, mode);
}

int OP_SetValue(const char *name, Param *param, int mode) {
  if (!name)
    return 0;
  Object *object = gPool.Find(name);
  if (!object)
    return 0;
  Value value(name);
  return object->SetValue(&value, param, mode);
}

int OP_Subscribe(Object *subscriber, int ownIndex, const char *name, int flags) {
  return gPool.Subscribe(subscriber, ownIndex, name, flags, false);
}
int OP_Unsubscribe(Object *subscriber, const char *name) { return gPool.Withdraw(subscriber, name, false); }
int OP_Substitute(Object *subscriber, int ownIndex, const char *name) {
  return gPool.Subscribe(subscriber, ownIndex, name, 0, true);
}
int OP_Unsubstitute(Object *subscriber, const char *name) { return gPool.Withdraw(subscriber, name, true); }

// OP_NO_INDEX as index means that the whole object changed. With a null value, a single-value
// range is read here, while a wider range is notified with null.
void OP_Changed(Object *object, uint32_t index, Param *value) {
  Entry *entry = gPool.EntryOf(object);
  if (!entry)
    return;
  // Notifications may subscribe or withdraw: work on a copy of the ranges.
  std::vector<Range> ranges = entry->ranges;
  for (const Range &range : ranges) {
    if (index != OP_NO_INDEX && !range.Holds(index))
      continue;
    Param read(PT_NATURAL, 0);
    Param *sent = value;
    if (!sent && range.first == range.last && object->GetValue(range.first, &read, 2) == 1)
      sent = &read;
    // Substitutions are not notified, nor are entries made without a subscriber, whose id is -1.
    for (const Subscription &s : range.subscriptions)
      if (!s.substitute && s.subscriber >= 0)
        gPool.Notify(s.subscriber, s.ownIndex, sent);
    if (index != OP_NO_INDEX)
      break;
  }
}

// Placeholders are left out. fn is called for the remaining objects even after one call returns 0,
// and an empty pool answers 1.
int OP_Enumerate(int (*fn)(Object *object)) {
  int result = 1;
  for (int id = 0; id < gPool.used; ++id)
    if (gPool.entries[id].state == OBJECT)
      result &= fn(gPool.entries[id].object) ? 1 : 0;
  return result;
}

void OP_FreePool() {
  for (int id = 0; id < gPool.used; ++id) {
    Entry &entry = gPool.entries[id];
    entry.ranges.clear();
    if (entry.state == HOLDER) {
      Object *holder = entry.object;
      entry.object = nullptr;
      entry.state = FREE;
      // The pool owns its placeholders and deletes them; clearing the id and entry first leaves
      // their destructor nothing to do.
      holder->poolId_ = -1;
      delete holder;
    } else if (entry.state == OBJECT) {
      // The object belongs to its owner, who may have deleted it already: it is not touched.
      entry.object = nullptr;
      entry.state = FREE;
    }
  }
  // Included objects keep their old poolId_, but EntryOf now rejects it, so they can be included
  // again.
  gPool.used = 0;
  gPool.busy.clear();
  ++gPool.generation;
}

// Each included object gets the line, and the last non-negative answer wins: 0, -1, 2 gives 2. The
// result is -1 if nobody handled it.
int OP_ExecuteCommand(const char *line) {
  int answer = -1;
  for (int id = 0; id < gPool.used; ++id)
    if (gPool.entries[id].state == OBJECT) {
      int a = gPool.entries[id].object->Execute(line);
      if (a >= 0)
        answer = a;
    }
  return answer;
}

void OP_Update(int event, Argument *arg) {
  for (int id = 0; id < gPool.used; ++id)
    if (gPool.entries[id].state == OBJECT)
      gPool.entries[id].object->Update(event, arg);
}

int OP_ExecuteRequest(int request, Argument *arg) {
  int answer = 1;
  // The call comes first in the expression, so an earlier refusal does not stop later objects from
  // being asked. The base Execute returns 0, so an object that does not override it makes the
  // result 0.
  for (int id = 0; id < gPool.used; ++id)
    if (gPool.entries[id].state == OBJECT)
      answer &= gPool.entries[id].object->Execute(request, arg) ? 1 : 0;
  return answer;
}
