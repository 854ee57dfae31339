/*
 * Holds a temporary file as a stream and a name that are set together on success and emptied
 * together on close, so closing can tell from them what is left to undo. List factories are built
 * in their pool's own memory, and appending walks the source list and hands its item pointers to
 * the destination.
 */
#include "utils.h"

#include <unistd.h>

#include <new>
#include <vector>

#include "COMMON/environment.h"
#include "COMMON/messages.h"
#include "COMMON/msgout.h"
#include "platform/system.h"

int32_t TMP_Open(TempFile &temp) {
  temp = TempFile();
  std::string dir;
  if (ENV_GetVar("TMP", dir) == 0)
    dir = PLAT_TempDir();
  std::string pattern = dir + "/~TMPXXXXXX";
  // mkstemp writes the final name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  std::FILE *file = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
  // If only fdopen failed, mkstemp has already created the file, so both the descriptor and the
  // name must be undone.
  if (!file) {
    if (fd >= 0) {
      close(fd);
      unlink(name.data());
    }
    MSG_Print(MSG_KIND_PLAIN, "", 0, -1, "%s",
              "ERROR: Couldn't open temporary file (check your TMP environment variable)");
    return 0;
  }
  temp.file = file;
  temp.name = name.data();
  return 1;
}

void TMP_Close(TempFile &temp) {
  if (temp.file)
    std::fclose(temp.file);
  if (!temp.name.empty())
    std::remove(temp.name.c_str());
  temp = TempFile();
}

struct ListFactory {
  Pool *pool;
};

ListFactory *LIST_NewFactory(Pool *pool) {
  void *memory = POOL_Alloc(pool, sizeof(ListFactory));
  return new (memory) ListFactory{pool};
}

Pool *LIST_FactoryPool(const ListFactory *factory) { return factory ? factory->pool : nullptr; }

ComList *LIST_CreateIn(ListFactory *factory) { return LIST_Create(); }

ComList *LIST_AppendAll(ComList *destination, ComList *source) {
  int count = LIST_Count(source);
  for (int i = 0; i < count; ++i)
    LIST_Append(destination, i == 0 ? LIST_First(source) : LIST_Next(source));
  return source;
}
