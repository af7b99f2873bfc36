#ifndef PLATFORM_RESOURCES_H_
#define PLATFORM_RESOURCES_H_

#include "Platform/wintypes.h"

// The executable's string-table resource: the message table compiled in from
// resources/messages.txt, in CP1250. It keeps the block layout of a string
// table (16 ids a block): an id in a block that holds no text fails with
// ERROR_RESOURCE_NAME_NOT_FOUND, a missing id inside a present block reads as
// empty with no error. Only the executable holds resources; any other module
// fails with ERROR_RESOURCE_TYPE_NOT_FOUND.

// Copies the text into buffer (cut to size - 1 characters, terminated) and
// returns the characters copied; 0 with the last error set when there is no text.
int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size);

// Tests only: puts a text into the table (an empty text removes it) so that
// long and missing texts can be exercised.
void SetResourceStringForTest(UINT id, const char* text);

#endif  // PLATFORM_RESOURCES_H_
