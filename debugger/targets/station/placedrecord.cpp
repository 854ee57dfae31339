#include "debugger/targets/station/placedrecord.h"

#include "platform/safefile.h"
#include "server/launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace kobrin {

namespace {

constexpr const char *kHeader = "# what a debugger session placed in the station, to take back\n";

// The station's name as a part of a file name: letters, digits, '.', '-' and '_' as they are, every other
// byte as %XX.
std::string Escaped(const std::string &device) {
  std::string out;
  for (unsigned char c : device) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letter || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// One name for each station however COMDEV spells it: a host by its address (an IPv4 one where it has one),
// a device by its path with the links resolved.
std::string StationName(const std::string &device) {
  size_t colon = device.rfind(':');
  bool tcp = !device.empty() && device[0] != '/' && colon != std::string::npos && colon + 1 < device.size() &&
             device.find_first_not_of("0123456789", colon + 1) == std::string::npos;
  if (!tcp) {
    char resolved[PATH_MAX];
    return device[0] == '/' && realpath(device.c_str(), resolved) ? std::string(resolved) : device;
  }
  std::string host = device.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    return device;
  const addrinfo *pick = found;
  for (const addrinfo *a = found; a; a = a->ai_next)
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
  char text[NI_MAXHOST];
  std::string name = device;
  if (getnameinfo(pick->ai_addr, pick->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
    name = std::string(text) + device.substr(colon);
  freeaddrinfo(found);
  return name;
}

std::string Prefix(const std::string &device) { return "tarsk-placed-" + Escaped(StationName(device)) + "."; }

std::string ReadAll(int fd) {
  std::string text;
  char chunk[4096];
  if (lseek(fd, 0, SEEK_SET) < 0)
    return text;
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0 && text.size() < (1u << 20);)
    text.append(chunk, static_cast<size_t>(n));
  return text;
}

// "<address> <space> <bus> <opcode> <page register> <page> <original> [<context>]", the page register and
// the page "-" outside the bank windows, the context the bytes that followed in hexadecimal.
bool CodeLine(const char *rest, PlacedChange *c, unsigned *space, unsigned *page, unsigned *opcode,
              unsigned *original) {
  char extra = 0;
  int used = 0;
  if (std::sscanf(rest, "%" SCNx32 " %u %" SCNx32 " %x %n", &c->address, space, &c->bus, opcode, &used) != 4)
    return false;
  rest += used;
  used = 0;
  if (std::sscanf(rest, "- - %x%n", original, &used) != 1) {
    c->paged = true;
    used = 0;
    if (std::sscanf(rest, "%" SCNx32 " %x %x%n", &c->pageRegister, page, original, &used) != 3)
      return false;
  }
  // The bytes that followed, in hexadecimal (records written without them have none).
  rest += used;
  char context[16] = "";
  if (std::sscanf(rest, " %10s %c", context, &extra) == 1) {
    size_t digits = std::strlen(context);
    if (digits % 2 != 0 || digits > 2 * PlacedChange::kContextSize ||
        std::strspn(context, "0123456789abcdefABCDEF") != digits)
      return false;
    for (size_t i = 0; i < digits / 2; ++i)
      c->context[i] = static_cast<uint8_t>(std::stoul(std::string(context + 2 * i, 2), nullptr, 16));
    c->contextSize = static_cast<uint8_t>(digits / 2);
  } else if (std::sscanf(rest, " %c", &extra) == 1) {
    return false;
  }
  return true;
}

std::string ContextText(const PlacedChange &c) {
  std::string text;
  char hex[4];
  for (int i = 0; i < c.contextSize; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", c.context[i]);
    text += hex;
  }
  return text.empty() ? text : " " + text;
}

} // namespace

std::string PlacedText(const std::vector<PlacedChange> &changes) {
  std::string text = kHeader;
  char line[96];
  for (const PlacedChange &c : changes) {
    if (c.kind == PlacedChange::CODE && c.paged)
      std::snprintf(line, sizeof line, "C %" PRIX32 " %u %" PRIX32 " %X %" PRIX32 " %X %X%s\n", c.address,
                    c.space, c.bus, c.opcode, c.pageRegister, c.page, c.original, ContextText(c).c_str());
    else if (c.kind == PlacedChange::CODE)
      std::snprintf(line, sizeof line, "C %" PRIX32 " %u %" PRIX32 " %X - - %X%s\n", c.address, c.space,
                    c.bus, c.opcode, c.original, ContextText(c).c_str());
    else if (c.kind == PlacedChange::MODULE)
      std::snprintf(line, sizeof line, "M %" PRIX32 " %u\n", c.address, c.space);
    else
      std::snprintf(line, sizeof line, "T %" PRIX32 "\n", c.address);
    text += line;
  }
  return text;
}

std::vector<PlacedChange> ParsePlaced(const std::string &text) {
  std::vector<PlacedChange> changes;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    PlacedChange c;
    unsigned space = 0, page = 0, opcode = 0, original = 0;
    char extra = 0;
    if (line.size() > 2 && line[1] != ' ')
      continue;
    const char *rest = line.c_str() + 1;
    if (line[0] == 'T' && std::sscanf(rest, "%" SCNx32 " %c", &c.address, &extra) == 1) {
      c.kind = PlacedChange::TABLE;
    } else if (line[0] == 'M' && std::sscanf(rest, "%" SCNx32 " %u %c", &c.address, &space, &extra) == 2 &&
               space <= 0xFF) {
      c.kind = PlacedChange::MODULE;
    } else if (line[0] == 'C' && CodeLine(rest, &c, &space, &page, &opcode, &original) && space <= 0xFF &&
               page <= 0xFF && opcode <= 0xFF && original <= 0xFF) {
      c.kind = PlacedChange::CODE;
    } else {
      continue;
    }
    c.space = static_cast<uint8_t>(space);
    c.page = static_cast<uint8_t>(page);
    c.opcode = static_cast<uint8_t>(opcode);
    c.original = static_cast<uint8_t>(original);
    changes.push_back(c);
  }
  return changes;
}

PlacedRecord &Placed() {
  static PlacedRecord record;
  return record;
}

PlacedRecord::~PlacedRecord() {
  Forget(false);
  if (fd_ >= 0)
    close(fd_);
}

std::string PlacedRecord::PathOf(const std::string &device, long process) {
  return server::ServerFilesDir() + "/" + Prefix(device) + std::to_string(process);
}

void PlacedRecord::Begin(const std::string &device) {
  End();
  device_ = device;
}

void PlacedRecord::End() {
  if (fd_ >= 0) {
    if (changes_.empty())
      unlink(path_.c_str());
    close(fd_);
  }
  fd_ = -1;
  path_.clear();
  changes_.clear();
  device_.clear();
}

void PlacedRecord::Add(const PlacedChange &change) {
  if (device_.empty())
    return;
  changes_[{change.kind, change.address}] = change;
  Write();
}

void PlacedRecord::Remove(char kind, uint32_t address) {
  if (changes_.erase({kind, address}))
    Write();
}

// The whole record, written over the file; the file is made, and locked for the life of the session, with
// the first change.
void PlacedRecord::Write() {
  if (fd_ < 0) {
    if (changes_.empty())
      return;
    path_ = PathOf(device_, static_cast<long>(getpid()));
    fd_ = PLAT_OpenOwnFile(path_, O_RDWR | O_CREAT, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0)
      return;
  }
  std::vector<PlacedChange> list;
  for (const auto &[key, change] : changes_)
    list.push_back(change);
  std::string text = PlacedText(list);
  if (pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
    (void)!ftruncate(fd_, static_cast<off_t>(text.size()));
}

std::vector<PlacedChange> PlacedRecord::TakeLeftovers(const std::string &device) {
  Forget(false);
  const std::string folder = server::ServerFilesDir(), prefix = Prefix(device);
  std::vector<PlacedChange> left;
  std::set<uint32_t> live;
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return left;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
      continue;
    std::string path = folder + "/" + name;
    if (path == path_)
      continue;
    int fd = PLAT_OpenOwnFile(path, O_RDWR);
    if (fd < 0)
      continue;
    bool ended = flock(fd, LOCK_EX | LOCK_NB) == 0;
    std::vector<PlacedChange> changes = ParsePlaced(ReadAll(fd));
    if (!ended) {
      // A session that lives: its table entries are its own.
      for (const PlacedChange &c : changes)
        if (c.kind == PlacedChange::TABLE)
          live.insert(c.address);
      close(fd);
      continue;
    }
    left.insert(left.end(), changes.begin(), changes.end());
    leftovers_.emplace_back(fd, path);
  }
  closedir(dir);
  std::erase_if(
      left, [&](const PlacedChange &c) { return c.kind == PlacedChange::TABLE && live.count(c.address); });
  return left;
}

void PlacedRecord::Forget(bool done) {
  for (auto &[fd, path] : leftovers_) {
    if (done)
      unlink(path.c_str());
    close(fd);
  }
  leftovers_.clear();
}

} // namespace kobrin
