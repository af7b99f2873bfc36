#ifndef PLATFORM_REGISTRY_FILE_H_
#define PLATFORM_REGISTRY_FILE_H_

// The registry file's format on its own, without a file behind it, for
// the fuzz target: what the registry layer reads from a file's bytes and
// what it writes in its place.

#include <string>

// Reads bytes as the registry layer reads its file and gives the text that
// a write would put in the file's place, and in *content (when given) what
// that text holds as UTF-8, whatever the file's encoding: two files that
// read the same hold the same content. False for bytes that the layer
// reports as ERROR_BADDB.
bool RewriteRegistryText(const std::string& bytes, std::string* text,
                         std::string* content = nullptr);

#endif  // PLATFORM_REGISTRY_FILE_H_
