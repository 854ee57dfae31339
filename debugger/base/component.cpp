#include "debugger/base/component.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/uiservice.h"
#include "platform/system.h"

namespace {

struct KindType {
  const char *kind;
  int type;
  const char *plural; // what the kind's components are called in a message
};
constexpr KindType kKindTypes[] = {
    {"wnd", COMP_WINDOW, "windows"}, {"tgt", COMP_TARGET, "targets"},   {"io", COMP_IO, "I/O components"},
    {"ofl", COMP_LOADER, "loaders"}, {"cpu", COMP_CPU, "cpu plug-ins"}, {"sim", COMP_SIMULATOR, "simulators"},
};

// The components of a kind that the program's folder holds, by name ("kobrin, tellmon"), for the message
// that a name is none of them: a misspelt name is then seen beside the right one.
std::string ComponentsThere(const char *kind) {
  const KindType *row = nullptr;
  for (const KindType &k : kKindTypes)
    if (kind && PLAT_EqualNoCase(kind, k.kind))
      row = &k;
  if (!row)
    return std::string();
  std::string suffix = std::string(".") + row->kind;
  std::vector<std::string> names;
  for (const DirEntry &entry : PLAT_ListDirectory(GetApplicationDir()))
    if (entry.isRegular && entry.name.size() > suffix.size() &&
        entry.name.compare(entry.name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(entry.name.substr(0, entry.name.size() - suffix.size()));
  if (names.empty())
    return std::string();
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string &name : names)
    list += (list.empty() ? "" : ", ") + name;
  return std::string(" The ") + row->plural + " there: " + list + ".";
}

bool loadingQuietly = false;

void LoadingError(const std::string &text) {
  if (loadingQuietly)
    return;
  WN_MessageBox(text.c_str(), "Component Loading Error", MB_OK | MB_ICONERROR);
}

} // namespace

Component::Component(const char *name)
    : name_(name ? name : ""), displayName_(name_), givenName_(name_) {}

Component::~Component() {
  if (Context *context = GetTheContext())
    context->Remove(this);
}

const char *Component::Name() { return displayName_.c_str(); }
int Component::Type() { return type_; }
int Component::Execute(int, Argument *) { return 1; }
int Component::Execute(const char *) { return -1; }
void Component::Update(int, Argument *) {}
ComponentPrintFct Component::GetComponentPrintFct() { return nullptr; }
void Component::SetMode() {}

void Component::DetermineType(const char *kind) {
  type_ = COMP_UNKNOWN;
  if (!kind)
    return;
  for (const KindType &row : kKindTypes)
    if (PLAT_EqualNoCase(kind, row.kind))
      type_ = row.type;
}

void Component::ChangeName(int instance) {
  instance_ = instance;
  displayName_ = name_;
  if (instance_ > 0)
    displayName_ += ':' + std::to_string(instance_);
  Update(EV_RENAMED, nullptr);
}

std::string ComponentFileName(const char *kind, const char *name) {
  std::string file = name ? name : "";
  size_t slash = file.find_last_of("/\\");
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = file.rfind('.');
  if (dot != std::string::npos && dot >= nameStart)
    file.erase(dot);
  file += '.';
  for (size_t i = nameStart; i < file.size(); ++i)
    if (file[i] >= 'A' && file[i] <= 'Z')
      file[i] = static_cast<char>(file[i] - 'A' + 'a');
  file += kind && *kind ? kind : "so";
  return file;
}

Component *LoadComponent(const char *kind, const char *name) {
  std::string file = ComponentFileName(kind, name);
  auto cannotLoad = [&](int code, const std::string &reason) {
    LoadingError("Could not load component \"" + file + "\" or one of its libraries.\n(Error code " +
                 std::to_string(code) + ") \n" + reason);
  };
  // Components come only from the program's own folder: a name that points elsewhere is refused.
  std::string spelled = name ? name : "";
  if (spelled.find_first_of("/\\") != std::string::npos || spelled.find("..") != std::string::npos) {
    cannotLoad(EPERM, "Components are loaded only from the program's folder.");
    return nullptr;
  }
  std::string path = PLAT_FindFixedName(GetApplicationDir(), file);
  if (path.empty()) {
    cannotLoad(ENOENT, "No such file in " + std::string(GetApplicationDir()) + "." + ComponentsThere(kind));
    return nullptr;
  }
  errno = 0;
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    int code = errno ? errno : ENOEXEC;
    const char *reason = dlerror();
    cannotLoad(code, reason ? reason : "");
    return nullptr;
  }
  auto versions = reinterpret_cast<GetCompVersionsFct>(dlsym(module, "GetCompVersions"));
  if (!versions) {
    bool old = dlsym(module, "GetCompVersion") != nullptr;
    dlclose(module);
    LoadingError(file + (old ? "\nThis is an old, incompatible component." : "\nThis is not a valid component."));
    return nullptr;
  }
  int32_t own = 0;
  int32_t version = versions(&own);
  int major = (version >> 16) & 0xFFFF, minor = version & 0xFFFF;
  if (major != 5) {
    dlclose(module);
    char text[64];
    std::snprintf(text, sizeof text, "\n%s version mismatch: %d.%d < %d.%d", "Major", major, minor, 5, 0);
    LoadingError(file + text);
    return nullptr;
  }
  auto create = reinterpret_cast<GetComponentFct>(dlsym(module, "GetComponent"));
  if (!create) {
    dlclose(module);
    LoadingError("Procedure GetComponent() not found");
    return nullptr;
  }
  Component *component = create();
  if (!component)
    return nullptr;
  component->SetModule(module);
  component->DetermineType(kind);
  return component;
}

Component *LoadComponentQuietly(const char *kind, const char *name) {
  loadingQuietly = true;
  Component *component = LoadComponent(kind, name);
  loadingQuietly = false;
  return component;
}

void FreeComponent(Component *component) { delete component; }
