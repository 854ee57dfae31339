// The print commands of the views, which the main program's menus and accelerators carry too.
#pragma once

#include <cstdint>

enum : uint32_t { ID_FILE_PRINT = 57607, ID_FILE_PRINT_DIRECT = 57608, ID_FILE_PRINT_PREVIEW = 57609 };
