// Files that a program reads and writes whole, safely on every kind of disk and with every kind of path.
//
// Reading: a file is opened without blocking (a FIFO or a device answers at once) and taken only when it
// is a regular file of a sane size; otherwise the reason says what the path names instead.
// Writing: the new text goes into a file beside the old one, which is moved over it only when every byte
// was written and flushed; on a full or read-only disk the old file stays whole and the reason says why.
// A path that is a symbolic link stays one: the file it names is replaced, with its mode kept.
//
// Who named a file decides which links its path may lead through (PLAT_NamedBy): a file that the program
// finds or names by itself may lie in a folder that others can write to, where a link could send its reads
// and writes to a file of the user's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>

struct stat;

// Who named a file.
enum class PLAT_NamedBy {
  // Its user, on a command line, in a command or a dialog: every link on its path is the user's choice.
  kUser,
  // The program itself (a breakpoint file beside a program, hook files, layouts and project files, settings
  // kept for the user). Its path is walked one name at a time, and a symbolic link on it is followed only
  // when it belongs to this user or root, whatever the machine's protected_symlinks setting: through
  // another's link nothing is read or written, and the reason names the link. It is read only when it is a
  // regular file on a file system of stored files (not /proc, /sys or another that the kernel makes up).
  kProgram,
  // A settings file that the program finds by itself (default.env, the project file, the station's store):
  // as kProgram, and it counts only when it is the user's own (PLAT_UntrustedReason of the open file).
  // Another
  // is neither read (PLAT_ReadSettingsFile says why) nor replaced nor written over: the reason says why.
  kSettings,
};

// The largest file a reader takes (the debugger's files are a few kilobytes, programs a few megabytes).
constexpr int64_t kPlatMaxReadSize = int64_t(256) << 20;

// The largest profile (INI) file read: a larger one reads as missing and is never rewritten.
constexpr int64_t kPlatMaxProfileSize = int64_t(16) << 20;

// A descriptor open for reading (blocking again), or -1 with `reason` set ("No such file or directory",
// "not a regular file (a FIFO)", "too large (... bytes)").
int PLAT_OpenForReading(const std::string &path, std::string *reason = nullptr,
                        int64_t maxSize = kPlatMaxReadSize, PLAT_NamedBy by = PLAT_NamedBy::kUser);
// The same as a stream (`mode` "r" or "rb"), or nullptr.
std::FILE *PLAT_FopenForReading(const std::string &path, std::string *reason = nullptr,
                                int64_t maxSize = kPlatMaxReadSize, PLAT_NamedBy by = PLAT_NamedBy::kUser);
// True when the path could be read as above; for readers that open the file by other means.
bool PLAT_CheckReadable(const std::string &path, std::string *reason = nullptr,
                        int64_t maxSize = kPlatMaxReadSize);
// The whole file; false with `reason` set when it cannot be read. `status`, when given, gets the status of
// the file that was read (of its descriptor, not of whatever the path names a moment later).
bool PLAT_ReadWholeFile(const std::string &path, std::string &text, std::string *reason = nullptr,
                        int64_t maxSize = kPlatMaxReadSize, struct stat *status = nullptr,
                        PLAT_NamedBy by = PLAT_NamedBy::kUser);

// Why the commands of a file that a program finds and plays by itself (a file that came with a program or a
// project, not one its user named, opened with PLAT_NamedBy::kProgram) must not run: it belongs to a user
// other than this one and root, or others may write it, or its group may, unless that group is its owner's
// private group (a group of the owner's name whose only member is the owner, as systems that give each user a
// group of their own make it). Empty when they may run. `status` is the open file's.
std::string PLAT_UntrustedReason(const struct stat &status);

// What a program takes of a settings file that it finds by itself (PLAT_ReadSettingsFile).
struct PLAT_SettingsFile {
  enum State {
    kAbsent,     // nothing of that name (or it went before it could be opened): no settings
    kTaken,      // the user's own: `text` is all of it
    kPassedOver, // not the user's own, or reached through another user's link, or no stored file: `reason`
    kUnreadable, // no file that a reader could take (a FIFO, a folder, one too large): `reason`
  } state = kAbsent;
  std::string text, reason;
};
// Opens the file at `path` once (PLAT_NamedBy::kSettings), judges the open file by its descriptor and reads
// that same descriptor: what the path names before or after plays no part.
PLAT_SettingsFile PLAT_ReadSettingsFile(const std::string &path, int64_t maxSize = kPlatMaxReadSize);

// Writes the whole text safely (above). False with `reason` set; the old file is then as it was. The new
// file has the old one's mode less its set-id bits, and less the write bits of group and others when the old
// file was not this user's; a new one the mode that the umask leaves, less the write bits of group and others
// when the program names it by itself (whatever the umask, a file it makes counts as the user's own later).
// Less the bits of `withhold` in any case.
bool PLAT_WriteWholeFile(const std::string &path, std::string_view text, std::string *reason = nullptr,
                         PLAT_NamedBy by = PLAT_NamedBy::kUser, mode_t withhold = 0);

// Puts the file at `from` in the place of what `to` names: the two trade places in one step and the older
// file, now under `from`, is removed; where nothing is at `to` (or the file system cannot trade places)
// `from` is renamed. A file system may write a file out at once when it is renamed over another (to keep the
// replaced data safe), which would make every run that rebuilds its outputs wait for the disk. A folder at
// `to` keeps its name. Answers 0, or the errno of the failure (`from` then stays where it is).
int PLAT_PutInPlace(const std::string &from, const std::string &to);

// A file written in parts and then put in place at once: the parts go into a file beside `path`; Commit
// flushes it and moves it over `path`, or, when anything failed, removes it and leaves `path` as it was.
// A writer dropped without Commit leaves `path` as it was. The files beside that writers killed in the
// middle left behind are removed by the next Open of the same `path`.
class PLAT_FileReplacer {
public:
  PLAT_FileReplacer() = default;
  ~PLAT_FileReplacer();
  PLAT_FileReplacer(const PLAT_FileReplacer &) = delete;
  PLAT_FileReplacer &operator=(const PLAT_FileReplacer &) = delete;
  // Makes the file beside `path` (beside the file that its links lead to, as `by` lets them); false with the
  // reason when it cannot be made. The file is put in place by a rename in that folder, which never follows
  // a link that stands at the name meanwhile. Its mode is as PLAT_WriteWholeFile says, set on its own
  // descriptor; no one else may write it while it is written.
  bool Open(const std::string &path, std::string *reason = nullptr, PLAT_NamedBy by = PLAT_NamedBy::kUser,
            mode_t withhold = 0);
  // The stream to write the parts to (nullptr before a successful Open).
  std::FILE *Stream() const { return stream_; }
  // Puts the written file in place; false with the reason (the first write error, else the flush's or the
  // rename's).
  bool Commit(std::string *reason = nullptr);
  // Removes the file beside, leaving `path` as it was.
  void Abandon();
  // The errno behind the last failure of Open or Commit, for a caller that suits its advice to it; 0 when
  // what stands at `path` is no regular file (the reason says what it is).
  int Error() const { return error_; }
  // Whether the last Open refused the file that stands at `path` by its owner or mode, or a link of another
  // user's on the way (PLAT_NamedBy::kProgram, kSettings): the reason says why.
  bool Refused() const { return refused_; }

private:
  static ssize_t WriteCookie(void *cookie, const char *data, size_t size);
  static int SeekCookie(void *cookie, off64_t *offset, int whence);
  static int CloseCookie(void *cookie);
  void ReleaseLock();
  std::FILE *stream_ = nullptr;
  int folder_ = -1; // the folder that holds the target and the file beside
  int fd_ = -1;
  int lockFd_ = -1;           // holds the lock on the file beside while it is written
  int error_ = 0;             // the first failure's errno (a write's, or the open's)
  bool refused_ = false;      // the open refused what stands at the name (Refused)
  std::string target_, temp_; // names in folder_
};

// A file that grows while the program runs (a log): opened for writing ("w") or appending ("a") in place,
// without blocking on a FIFO; taken only when it is a regular file or a device. nullptr with the reason.
// Its writes must be checked by the caller (fflush and ferror) and their failures reported.
std::FILE *PLAT_OpenGrowingFile(const std::string &path, bool append, std::string *reason = nullptr,
                                PLAT_NamedBy by = PLAT_NamedBy::kUser);

// Opens a file that lies in a folder others may write to (the runtime or the temporary folder) so that
// nothing there can hold or divert the open: no symbolic link is followed, a FIFO or a device does not
// block it, and only a regular file that belongs to this user is taken. `flags` are those of open(2)
// (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added; the descriptor is blocking again when answered).
// Answers the descriptor, or -1 with `why` (when given) saying what stands at the path or what failed,
// for a message of the form "<path> <why>"; errno is EPERM when it is what stands there that is refused.
int PLAT_OpenOwnFile(const std::string &path, int flags, unsigned mode = 0600, std::string *why = nullptr);

// The reason of the last failed system call (strerror of errno), for messages.
std::string PLAT_ErrorText(int error);
// Whether a write failed for want of room (a full disk, a quota, a file size limit), by its errno or by its
// reason as PLAT_ErrorText gives it: the advice is to make room, where any other failure asks for leave to
// write.
bool PLAT_OutOfRoom(int error);
bool PLAT_OutOfRoom(const std::string &reason);
