/*
 * Reads the default key from the registry and keeps an owned, zero-terminated copy of a key's
 * characters, which Rotate uses to turn each byte of a buffer in place; Encode and Decode only
 * choose the direction. SetKey frees the old key before anything else, so a failed allocation
 * leaves no key and Rotate then changes nothing.
 */
#include "QesCliStl/RotCoder.h"

#include <cstring>
#include <new>

#include "Platform/registry.h"
#include "qesdbcli.h"

const char RotCoder::kBuiltInKey[] = "35172649";

std::string RotCoderKeySetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return RotCoder::kBuiltInKey;
  char buffer[260] = {};
  // One byte is held back from the query so the buffer's last byte stays zero; strnlen then stops
  // at the returned size even when the stored value has no terminator.
  DWORD size = sizeof buffer - 1;
  DWORD type = REG_NONE;
  const LSTATUS rc =
      RegQueryValueExA(key, "rotcoderkey", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // A missing value, a value of a non-text type or one too long for the buffer (the query then
  // does not succeed) all fall back to the built-in key.
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
    return RotCoder::kBuiltInKey;
  const std::string value(buffer, strnlen(buffer, size));
  return value.empty() ? std::string(RotCoder::kBuiltInKey) : value;
}

RotCoder::RotCoder() : keyLength_(0) {
  const std::string key = RotCoderKeySetting();
  SetKey(int(key.size()), key.c_str());
}

RotCoder::RotCoder(int16_t length, const char* key) : keyLength_(0) { SetKey(length, key); }

RotCoder::~RotCoder() { FreeKey(); }

int RotCoder::SetKey(int length, const char* key) {
  FreeKey();
  if (key == nullptr || length <= 0) return 0;
  // Never copy past the end of a key text shorter than its stated length.
  const size_t n = strnlen(key, size_t(length > INT16_MAX ? INT16_MAX : length));
  char* copy = new (std::nothrow) char[n + 1];
  if (copy == nullptr) return QESDB_NO_MEMORY;
  std::memcpy(copy, key, n);
  copy[n] = '\0';
  key_.reset(copy);
  keyLength_ = int16_t(n);
  return 0;
}

void RotCoder::FreeKey() {
  key_.reset();
  keyLength_ = 0;
}

void RotCoder::Rotate(unsigned length, char* buffer, bool right) const {
  if (!key_ || keyLength_ <= 0) return;
  for (unsigned i = 0; i < length; ++i) {
    // The step is the key character minus '0'; characters below '0', and '0' itself, give a step
    // of 0 or less and leave their byte alone. With key digit 1, byte 0x81 rotated right becomes
    // 0xC0.
    const int16_t steps = int16_t(static_cast<unsigned char>(key_[i % unsigned(keyLength_)]) - '0');
    if (steps <= 0) continue;
    // A step of 8 gives n 0; the shifted copy then lies wholly above the low 8 bits and is masked
    // off, so the byte stays as it was.
    const unsigned n = unsigned(steps) % 8;
    const unsigned b = static_cast<unsigned char>(buffer[i]);
    const unsigned r = right ? (b >> n) | (b << (8 - n)) : (b << n) | (b >> (8 - n));
    buffer[i] = char(r & 0xFF);
  }
}

void RotCoder::Encode(unsigned length, char* buffer) const { Rotate(length, buffer, true); }
void RotCoder::Decode(unsigned length, char* buffer) const { Rotate(length, buffer, false); }
