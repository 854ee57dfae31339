// The object pool: a process-wide table of named objects through which components publish values and
// subscribe to the values of others without knowing each other. An object's values are addressed by index,
// by value name, or by "#" and a hexadecimal number; subscriptions to an object that does not exist yet are
// kept by a placeholder and carried over when the object arrives. The pool also receives every broadcast
// command line, event and request after the components.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Argument;
class Value;

enum ParamType {
  PT_NONE = 0,
  PT_BYTE = 1,
  PT_WORD = 2,
  PT_LONG = 3,
  PT_NATURAL = 9,   // the value in the register's natural width
  PT_AVAILABLE = 10, // the subscribed object became available
  PT_GONE = 11,      // it went away
};

// A value passed to and from objects.
struct Param {
  Param() = default;
  Param(ParamType t, int32_t v) : type(t), value(v) {}
  ParamType type = PT_NONE;
  int32_t value = 0;
  int32_t extra[2] = {0, 0};
};

// Subscription flags.
enum {
  OPF_TELL_AVAILABLE = 0x1,
  OPF_TELL_GONE = 0x2,
  OPF_SEND_VALUE = 0x4,
};

class Object;
int OP_Include(Object *object);
int OP_Remove(Object *object);
void OP_FreePool();

constexpr int OP_MAX_OBJECTS = 512;
constexpr uint32_t OP_NO_INDEX = 0xFFFFFFFFu;

class Object {
public:
  Object(const char *className, const char *name);
  virtual ~Object();

  virtual const char *Name();
  virtual int Type();
  virtual uint32_t GetNofValues();
  virtual uint32_t GetValueIndex(const char *name);
  virtual const char *GetValueName(uint32_t index);
  virtual int GetValue(Value *value, Param *param, int mode);
  virtual int GetValue(uint32_t index, Param *param, int mode);
  virtual int SetValue(Value *value, Param *param, int mode);
  virtual int SetValue(uint32_t index, Param *param, int mode);
  virtual int EnumValues(int (*fn)(const char *name, Param *value));
  virtual int Notify(int ownIndex, Param *param);
  virtual int ChangedName();
  virtual int RequestSubscription(uint32_t index, int *objectId, uint32_t *redirected);
  virtual int Subscribe(int subscriber, uint32_t first, uint32_t last, int substitute);
  virtual int Unsubscribe(int subscriber, uint32_t first, uint32_t last, int substitute);
  virtual int Execute(int request, Argument *arg);
  virtual int Execute(const char *command);
  virtual void Update(int event, Argument *arg);
  virtual int ObjectReserved1() { return 0; }
  virtual int ObjectReserved2() { return 0; }
  virtual int ObjectReserved3() { return 0; }

  const char *PlainName() const { return name_.c_str(); }
  const char *ClassName() const { return className_.c_str(); }
  int InstanceNumber() const { return instance_; }
  int PoolId() const { return poolId_; }

  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

private:
  friend struct ObjectPool;
  friend int OP_Include(Object *object);
  friend int OP_Remove(Object *object);
  friend void OP_FreePool();
  void SetInstance(int instance);
  // Resolves the value's name to an index of this object once (again after the pool changed); false for
  // a name the object does not know.
  bool Resolve(Value *value);

  std::string displayName_;
  std::string name_;
  std::string className_;
  int instance_ = 0;
  int poolId_ = -1;
};

// A reference to a pool value by name ("Object[:n].value"); resolved once and cached.
class Value {
public:
  explicit Value(const char *name = nullptr) : name_(name) {}
  void SetName(const char *name) {
    name_ = name;
    object_ = nullptr;
    index_ = OP_NO_INDEX;
    generation_ = 0;
  }
  const char *GetName() const { return name_; }
  int GetValue(Param *param, int mode);
  int SetValue(Param *param, int mode);

private:
  friend class Object;
  friend struct ObjectPool;
  friend Object *OP_GetObject(Value *value);
  const char *name_;
  Object *object_ = nullptr;
  uint32_t index_ = OP_NO_INDEX;
  uint32_t generation_ = 0; // the pool's generation when resolved; a change of the pool resolves again
};

// Keeps subscriptions for an object that does not exist yet.
class PlaceHolder : public Object {
public:
  explicit PlaceHolder(const char *name);
  ~PlaceHolder() override;
  uint32_t GetNofValues() override;
  uint32_t GetValueIndex(const char *name) override;
  const char *GetValueName(uint32_t index) override;
  int Subscribe(int, uint32_t, uint32_t, int) override { return 1; }
  int Unsubscribe(int, uint32_t, uint32_t, int) override { return 1; }

private:
  std::vector<std::string> names_;
};

int OP_Include(Object *object);
int OP_Remove(Object *object);
Object *OP_GetObject(Value *value);
Object *OP_GetObject(int id);
int OP_GetValue(const char *name, Param *param, int mode);
int OP_SetValue(const char *name, Param *param, int mode);
int OP_Subscribe(Object *subscriber, int ownIndex, const char *name, int flags);
int OP_Unsubscribe(Object *subscriber, const char *name);
int OP_Substitute(Object *subscriber, int ownIndex, const char *name);
int OP_Unsubstitute(Object *subscriber, const char *name);
void OP_Changed(Object *object, uint32_t index, Param *value);
int OP_Enumerate(int (*fn)(Object *object));
// Empties the pool: subscriptions are freed and placeholders deleted (the base library does this when it
// is unloaded; tests between cases).
void OP_FreePool();

// The pool side of the session's broadcasts.
// A command line to every object: the last non-negative answer, -1 when none.
int OP_ExecuteCommand(const char *line);
// An event to every object.
void OP_Update(int event, Argument *arg);
// A request to every object: the and of the answers (1 for an empty pool).
int OP_ExecuteRequest(int request, Argument *arg);
