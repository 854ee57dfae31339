#include "debugger/targets/station/placedrecord.h"

#include "platform/safefile.h"
#include "server/launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// "<page register> <page>" of a bank window, "- -" outside the windows, into the place; false when the
// text holds neither. `*rest` moves past it.
bool WindowText(const char **rest, BusPlace *place) {
  unsigned page = 0;
  int used = 0;
  place->paged = false;
  place->pageRegister = 0;
  place->page = 0;
  if (std::sscanf(*rest, " - -%n", &used) == 0 && used > 0) {
    *rest += used;
    return true;
  }
  used = 0;
  if (std::sscanf(*rest, " %" SCNx32 " %x%n", &place->pageRegister, &page, &used) != 2 || page > 0xFF)
    return false;
  place->paged = true;
  place->page = static_cast<uint8_t>(page);
  *rest += used;
  return true;
}

std::string WindowString(const BusPlace &p) {
  char text[24] = "- -";
  if (p.paged)
    std::snprintf(text, sizeof text, "%" PRIX32 " %X", p.pageRegister, p.page);
  return text;
}

// Nothing but blanks to the end.
bool Ends(const char *rest) {
  char extra = 0;
  return std::sscanf(rest, " %c", &extra) != 1;
}

// A number of at most 8 bits in hexadecimal; `*rest` moves past it.
bool ByteText(const char **rest, unsigned *value) {
  int used = 0;
  if (std::sscanf(*rest, " %x%n", value, &used) != 1 || *value > 0xFF)
    return false;
  *rest += used;
  return true;
}

// "<address> <space> <bus> <opcode> <window> <original>"; records of earlier versions follow it with the
// bytes that came after the opcode, which are passed over.
bool CodeLine(const char *rest, PlacedChange *c) {
  unsigned space = 0, opcode = 0, original = 0;
  int used = 0;
  if (std::sscanf(rest, "%" SCNx32 " %x %" SCNx32 "%n", &c->address, &space, &c->bus, &used) != 3 ||
      space > 0xFF)
    return false;
  rest += used;
  if (!ByteText(&rest, &opcode) || !WindowText(&rest, &c->place) || !ByteText(&rest, &original))
    return false;
  char context[16] = "";
  used = 0;
  if (std::sscanf(rest, " %10s%n", context, &used) == 1) {
    size_t digits = std::strlen(context);
    if (digits % 2 != 0 || digits > 8 || std::strspn(context, "0123456789abcdefABCDEF") != digits ||
        !Ends(rest + used))
      return false;
  }
  c->place.space = static_cast<uint8_t>(space);
  c->opcode = static_cast<uint8_t>(opcode);
  c->original = static_cast<uint8_t>(original);
  return true;
}

// "<sum> <P or -> <space> <paged> <page register> <page> <first> <last>", all in hexadecimal and of one
// width whatever they hold, so that a write rewrites the line in place.
constexpr const char *kDigestFormat =
    "D %016" PRIX64 " %c %02X %c %08" PRIX32 " %02X %08" PRIX32 " %08" PRIX32 "\n";

std::string DigestLine(uint64_t sum, const std::optional<Stretch> &pending) {
  Stretch s = pending.value_or(Stretch{});
  char line[80];
  std::snprintf(line, sizeof line, kDigestFormat, sum, pending ? 'P' : '-', s.place.space,
                s.place.paged ? '1' : '0', s.place.pageRegister, s.place.page, s.first, s.last);
  return line;
}

bool DigestText(const char *rest, WrittenDigest *w) {
  unsigned space = 0, page = 0;
  char mark = 0, paged = 0;
  Stretch s;
  if (std::sscanf(rest, "%" SCNx64 " %c %x %c %" SCNx32 " %x %" SCNx32 " %" SCNx32, &w->sum, &mark, &space,
                  &paged, &s.place.pageRegister, &page, &s.first, &s.last) != 8 ||
      (mark != 'P' && mark != '-') || (paged != '0' && paged != '1') || space > 0xFF || page > 0xFF ||
      s.first > s.last)
    return false;
  s.place.space = static_cast<uint8_t>(space);
  s.place.paged = paged == '1';
  s.place.page = static_cast<uint8_t>(page);
  if (mark == 'P')
    w->pending = s;
  w->known = true;
  return true;
}

std::string StretchLine(const Stretch &s) {
  char line[64];
  std::snprintf(line, sizeof line, "R %X %s %" PRIX32 " %" PRIX32 "\n", s.place.space,
                WindowString(s.place).c_str(), s.first, s.last);
  return line;
}

// The sum of what a session wrote adds one term per byte, a mix of its place, address and value, so that a
// write updates it by the bytes it replaced and a byte that differs anywhere changes it (with the odds of a
// 64-bit hash).
uint64_t Mixed(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t PlaceKey(const BusPlace &p) {
  return Mixed(p.space | uint64_t(p.paged) << 8 | uint64_t(p.page) << 16 | uint64_t(p.pageRegister) << 24);
}

uint64_t Term(uint64_t placeKey, uint32_t address, uint8_t byte) {
  return Mixed(placeKey ^ (uint64_t(address) << 8 | byte));
}

// The most that a proof reads from the station: more than any of its MCUs' programs, less than a wait that
// would look like a hang.
constexpr uint64_t kMostProved = 4u << 20;

} // namespace

uint64_t WrittenTerm(const BusPlace &place, uint32_t address, uint8_t byte) {
  return Term(PlaceKey(place), address, byte);
}

std::string PlacedText(const std::vector<PlacedChange> &changes, const WrittenDigest &written) {
  std::string text = kHeader;
  if (written.known)
    text += DigestLine(written.sum, written.pending);
  char line[96];
  for (const PlacedChange &c : changes) {
    if (c.kind == PlacedChange::CODE)
      std::snprintf(line, sizeof line, "C %" PRIX32 " %X %" PRIX32 " %X %s %X\n", c.address, c.place.space,
                    c.bus, c.opcode, WindowString(c.place).c_str(), c.original);
    else if (c.kind == PlacedChange::MODULE)
      std::snprintf(line, sizeof line, "M %" PRIX32 " %X\n", c.address, c.place.space);
    else
      std::snprintf(line, sizeof line, "T %" PRIX32 "\n", c.address);
    text += line;
  }
  for (const Stretch &s : written.stretches)
    text += StretchLine(s);
  return text;
}

EndedRecord ParsePlaced(const std::string &text) {
  EndedRecord record;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (line.size() < 2 || line[1] != ' ')
      continue;
    const char *rest = line.c_str() + 2;
    PlacedChange c;
    unsigned space = 0;
    char extra = 0;
    Stretch s;
    if (line[0] == 'T' && std::sscanf(rest, "%" SCNx32 " %c", &c.address, &extra) == 1) {
      c.kind = PlacedChange::TABLE;
    } else if (line[0] == 'M' && std::sscanf(rest, "%" SCNx32 " %x %c", &c.address, &space, &extra) == 2 &&
               space <= 0xFF) {
      c.kind = PlacedChange::MODULE;
      c.place.space = static_cast<uint8_t>(space);
    } else if (line[0] == 'C' && CodeLine(rest, &c)) {
      c.kind = PlacedChange::CODE;
    } else {
      int used = 0;
      if (line[0] == 'D' && !record.written.known)
        DigestText(rest, &record.written);
      else if (line[0] == 'R' && ByteText(&rest, &space) && WindowText(&rest, &s.place) &&
               std::sscanf(rest, " %" SCNx32 " %" SCNx32 "%n", &s.first, &s.last, &used) == 2 &&
               s.first <= s.last && Ends(rest + used)) {
        s.place.space = static_cast<uint8_t>(space);
        record.written.stretches.push_back(s);
      }
      continue;
    }
    record.changes.push_back(c);
  }
  return record;
}

Proof StationHolds(const WrittenDigest &written, const std::function<int(const Stretch &, uint8_t *)> &read,
                   const std::function<uint8_t(const BusPlace &, uint32_t, uint8_t)> &program) {
  if (!written.known)
    return Proof::Differs;
  // The stretches as one, less the write under way.
  std::map<BusPlace, std::map<uint64_t, uint64_t>> merged;
  for (const Stretch &s : written.stretches) {
    std::map<uint64_t, uint64_t> &at = merged[s.place];
    uint64_t first = s.first, last = s.last;
    auto it = at.upper_bound(first);
    if (it != at.begin() && std::prev(it)->second + 1 >= first)
      it = std::prev(it);
    while (it != at.end() && it->first <= last + 1) {
      first = std::min(first, it->first);
      last = std::max(last, it->second);
      it = at.erase(it);
    }
    at[first] = last;
  }
  std::vector<Stretch> parts;
  uint64_t total = 0;
  // Plain names, not structured bindings: clang before 16 lets no lambda capture a binding.
  for (const auto &entry : merged)
    for (const auto &range : entry.second) {
      const BusPlace &place = entry.first;
      const uint64_t first = range.first, last = range.second;
      auto add = [&](uint64_t from, uint64_t to) {
        if (from <= to) {
          parts.push_back({place, static_cast<uint32_t>(from), static_cast<uint32_t>(to)});
          total += to - from + 1;
        }
      };
      const std::optional<Stretch> &p = written.pending;
      if (p && p->place == place && p->first <= last && p->last >= first) {
        if (p->first > first)
          add(first, p->first - 1);
        if (p->last < last)
          add(uint64_t(p->last) + 1, last);
      } else {
        add(first, last);
      }
    }
  if (total == 0 || total > kMostProved)
    return Proof::Differs;
  uint64_t sum = 0;
  std::vector<uint8_t> bytes;
  for (const Stretch &s : parts) {
    bytes.assign(size_t(s.last) - s.first + 1, 0);
    if (read(s, bytes.data()) != 1)
      return Proof::Unread;
    uint64_t key = PlaceKey(s.place);
    for (size_t i = 0; i < bytes.size(); ++i) {
      uint32_t address = s.first + static_cast<uint32_t>(i);
      sum += Term(key, address, program(s.place, address, bytes[i]));
    }
  }
  return sum == written.sum ? Proof::Holds : Proof::Differs;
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
  end_ = 0;
  path_.clear();
  changes_.clear();
  image_.clear();
  sum_ = 0;
  pending_.reset();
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

uint64_t PlacedRecord::SumOf(const BusPlace &place, uint32_t first, uint32_t count) const {
  auto in = image_.find(place);
  if (in == image_.end() || count == 0)
    return 0;
  const uint64_t key = PlaceKey(place), last = uint64_t(first) + count - 1;
  uint64_t sum = 0;
  auto it = in->second.upper_bound(first);
  if (it != in->second.begin())
    --it;
  for (; it != in->second.end() && it->first <= last; ++it)
    for (uint64_t a = std::max<uint64_t>(first, it->first);
         a <= last && a < uint64_t(it->first) + it->second.size(); ++a)
      sum += Term(key, static_cast<uint32_t>(a), it->second[a - it->first]);
  return sum;
}

void PlacedRecord::Writing(const BusPlace &place, uint32_t first, uint32_t count) {
  if (device_.empty() || count == 0)
    return;
  Stretch s{place, first, static_cast<uint32_t>(std::min<uint64_t>(uint64_t(first) + count - 1, 0xFFFFFFFF))};
  pending_ = s;
  if (fd_ < 0)
    return;
  // The sum that leaves out what the stretch held, and the stretch as under way, are in the file before the
  // stretch joins its stretches, and that before its bytes can be in the station: a session that ends
  // between any two of these leaves a record that still proves what the station holds.
  auto in = image_.find(place);
  bool covered = false;
  if (in != image_.end()) {
    auto it = in->second.upper_bound(first);
    covered =
        it != in->second.begin() && uint64_t(std::prev(it)->first) + std::prev(it)->second.size() > s.last;
  }
  WriteDigest();
  if (!covered)
    Append(StretchLine(s));
}

void PlacedRecord::Wrote(const BusPlace &place, uint32_t first, const uint8_t *bytes, uint32_t count) {
  if (device_.empty() || count == 0)
    return;
  count = static_cast<uint32_t>(std::min<uint64_t>(count, uint64_t(0xFFFFFFFF) - first + 1));
  sum_ -= SumOf(place, first, count);
  const uint64_t key = PlaceKey(place), end = uint64_t(first) + count;
  for (uint32_t i = 0; i < count; ++i)
    sum_ += Term(key, first + i, bytes[i]);
  // Into the stretch that holds or touches the first byte, which takes in those that the bytes reach.
  std::map<uint32_t, std::vector<uint8_t>> &at = image_[place];
  auto it = at.upper_bound(first);
  if (it != at.begin() && uint64_t(std::prev(it)->first) + std::prev(it)->second.size() >= first)
    --it;
  if (it == at.end() || it->first > end) {
    at.emplace(first, std::vector<uint8_t>(bytes, bytes + count));
  } else {
    auto node = at.extract(it);
    std::vector<uint8_t> &b = node.mapped();
    if (node.key() > first) {
      b.insert(b.begin(), node.key() - first, 0);
      node.key() = first;
    }
    for (auto next = at.lower_bound(node.key()); next != at.end() && next->first <= end;) {
      uint64_t offset = next->first - node.key();
      if (b.size() < offset + next->second.size())
        b.resize(offset + next->second.size());
      std::copy(next->second.begin(), next->second.end(), b.begin() + static_cast<ptrdiff_t>(offset));
      next = at.erase(next);
    }
    if (b.size() < end - node.key())
      b.resize(end - node.key());
    std::copy(bytes, bytes + count, b.begin() + static_cast<ptrdiff_t>(first - node.key()));
    at.insert(std::move(node));
  }
  pending_.reset();
  if (fd_ >= 0)
    WriteDigest();
}

void PlacedRecord::Unknown(const BusPlace &place, uint32_t first, uint32_t count) {
  if (device_.empty())
    return;
  pending_.reset();
  auto in = image_.find(place);
  if (in != image_.end() && count > 0) {
    sum_ -= SumOf(place, first, count);
    const uint64_t end = uint64_t(first) + count;
    std::map<uint32_t, std::vector<uint8_t>> &at = in->second;
    auto it = at.upper_bound(first);
    if (it != at.begin())
      --it;
    while (it != at.end() && it->first < end) {
      uint64_t from = it->first, to = from + it->second.size();
      if (to <= first) {
        ++it;
        continue;
      }
      std::vector<uint8_t> bytes = std::move(it->second);
      it = at.erase(it);
      if (from < first)
        at.emplace(static_cast<uint32_t>(from),
                   std::vector<uint8_t>(bytes.begin(), bytes.begin() + (first - from)));
      if (to > end)
        it = at.emplace(static_cast<uint32_t>(end),
                        std::vector<uint8_t>(bytes.begin() + (end - from), bytes.end()))
                 .first;
    }
    if (at.empty())
      image_.erase(in);
  }
  if (fd_ >= 0)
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
  WrittenDigest written;
  written.known = true;
  written.sum =
      pending_ ? sum_ - SumOf(pending_->place, pending_->first, pending_->last - pending_->first + 1) : sum_;
  written.pending = pending_;
  for (const auto &[place, at] : image_)
    for (const auto &[first, bytes] : at)
      written.stretches.push_back({place, first, static_cast<uint32_t>(first + bytes.size() - 1)});
  if (pending_)
    written.stretches.push_back(*pending_);
  std::string text = PlacedText(list, written);
  // A shorter text is written out to the file's length with empty lines, which the reader passes over: a
  // session that ends before the file is cut leaves no line of the text before.
  const size_t size = text.size();
  if (size < end_)
    text.append(end_ - size, '\n');
  if (pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
      ftruncate(fd_, static_cast<off_t>(size)) == 0)
    end_ = size;
}

// The sum line alone, in place: a write costs the file one short line, however much the session wrote.
void PlacedRecord::WriteDigest() {
  uint64_t sum =
      pending_ ? sum_ - SumOf(pending_->place, pending_->first, pending_->last - pending_->first + 1) : sum_;
  std::string line = DigestLine(sum, pending_);
  (void)!pwrite(fd_, line.data(), line.size(), static_cast<off_t>(std::strlen(kHeader)));
}

void PlacedRecord::Append(const std::string &text) {
  if (pwrite(fd_, text.data(), text.size(), static_cast<off_t>(end_)) == static_cast<ssize_t>(text.size()))
    end_ += text.size();
}

Leftovers PlacedRecord::TakeLeftovers(const std::string &device) {
  Forget(false);
  const std::string folder = server::ServerFilesDir(), prefix = Prefix(device);
  Leftovers left;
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
    EndedRecord record = ParsePlaced(ReadAll(fd));
    if (!ended) {
      // A session that lives: what it placed is its own.
      left.live.insert(left.live.end(), record.changes.begin(), record.changes.end());
      close(fd);
      continue;
    }
    left.ended.push_back(std::move(record));
    leftovers_.emplace_back(fd, path);
  }
  closedir(dir);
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
