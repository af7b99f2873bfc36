/*
 * Converts bytes to upper-case hexadecimal text and parses such text back. Every writer goes
 * through AppendDigits, which looks each half of a byte up in kDigits, and every reader goes
 * through DigitValue. HexToBuf is the one parser of grouped text, and both HexToBytes forms wrap
 * it through a QesBuf.
 */
#include "QesUtils/QesHex.h"

#include <cstring>

#include "QesUtils/QesBuf.h"
#include "QesUtils/QesExcept.h"

namespace {

const char kModule[] = "GenModules\\QesUtils\\QesUtils";
const char kDigits[] = "0123456789ABCDEF";

// Callers test IsHexDigit first; anything outside 0-9 and a-f is read as an upper-case letter.
unsigned DigitValue(char c) {
  if (c >= '0' && c <= '9') return unsigned(c - '0');
  if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
  return unsigned(c - 'A' + 10);
}

// High half first: 0x3C gives '3', then 'C'.
void AppendDigits(unsigned char b, std::string& out) {
  out += kDigits[b >> 4];
  out += kDigits[b & 0xF];
}

}  // namespace

unsigned BytesToHex(const char* data, unsigned len, std::string& out) {
  // out is replaced, not appended to, and the length handed in is returned unchanged.
  out.clear();
  out.reserve(size_t(len) * 2);
  for (unsigned i = 0; i < len; ++i) AppendDigits(static_cast<unsigned char>(data[i]), out);
  return len;
}

unsigned BytesToHex(const QesBuf& buf, std::string& out) {
  return BytesToHex(buf.Data(), buf.Size(), out);
}

std::string BytesToHex(const std::string& bytes) {
  std::string out;
  BytesToHex(bytes.data(), unsigned(bytes.size()), out);
  return out;
}

void HexDump(const QesBuf& buf, std::string& out, unsigned lineWidth, const std::string& separator,
             unsigned indent) {
  // The indent counts toward lineWidth. On the first line lineStart stays 0, and after each break
  // it is set before the indent is appended.
  out.assign(indent, ' ');
  size_t lineStart = 0;
  for (unsigned i = 0; i < buf.Size(); ++i) {
    AppendDigits(static_cast<unsigned char>(buf.Data()[i]), out);
    // Example, with width 10, separator " " and no indent: after the first byte 2+1+2=5 and after
    // the second 5+1+2=8, so a blank follows each. The third gives 8+1+2=11, so a break follows it
    // and lines read "AA BB CC".
    if ((out.size() - lineStart) + separator.size() + 2 > lineWidth) {
      out += "\r\n";
      lineStart = out.size();
      out.append(indent, ' ');
    } else {
      out += separator;
    }
  }
}

void HexToBuf(const std::string& text, QesBuf& out, const std::string& extraSeparators) {
  const std::string separators = extraSeparators + "\r\n \t";
  std::string bytes;
  // Leading separators are skipped, so an empty text or one of separators only gives an empty
  // buffer.
  size_t at = text.find_first_not_of(separators);
  // Bytes gather in a local string and reach out only at the end, so a throw leaves out as it was.
  while (at != std::string::npos) {
    size_t end = text.find_first_of(separators, at);
    if (end == std::string::npos) end = text.size();
    // Every character of a group must be a digit: a stray one would turn
    // into a wrong byte without anyone noticing.
    if ((end - at) % 2 != 0) throw QesExceptBase(18, QES_POS(kModule), nullptr);
    for (size_t i = at; i < end; ++i)
      if (!IsHexDigit(text[i])) throw QesExceptBase(18, QES_POS(kModule), nullptr);
    for (size_t i = at; i < end; i += 2)
      bytes += char(DigitValue(text[i]) * 16 + DigitValue(text[i + 1]));
    at = text.find_first_not_of(separators, end);
  }
  out.Assign(bytes.data(), unsigned(bytes.size()));
}

void HexToBytes(const std::string& text, void** data, unsigned* len,
                const std::string& extraSeparators) {
  QesBuf buf;
  HexToBuf(text, buf, extraSeparators);
  buf.Detach(data, len);
}

std::string HexToBytes(const std::string& text, const std::string& extraSeparators) {
  QesBuf buf;
  HexToBuf(text, buf, extraSeparators);
  // An empty buffer may have no data pointer, so "" stands in for it.
  return std::string(buf.Data() ? buf.Data() : "", buf.Size());
}

std::string ByteToHex(unsigned char b, bool with0x) {
  std::string out;
  return AppendByteHex(b, out, with0x);
}

std::string& AppendByteHex(unsigned char b, std::string& out, bool with0x) {
  AppendDigits(b, out);
  // The prefix goes before everything already in out, not just before the new digits.
  if (with0x) out.insert(0, "0x");
  return out;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

unsigned char HexToByte(const char* text, bool throwOnError) {
  if (text == nullptr) return 0;
  // "0x" alone leaves p empty, and the result is 0.
  const char* p = std::strncmp(text, "0x", 2) == 0 ? text + 2 : text;
  const char* bad = nullptr;
  for (const char* q = p; *q != '\0' && bad == nullptr; ++q)
    if (!IsHexDigit(*q) || q - p >= 2) bad = q;  // a byte holds two digits at most
  if (bad != nullptr) {
    if (throwOnError) throw QesExceptBaseArg(18, QES_POS(kModule), StrVector(bad), nullptr);
    return 0;
  }
  unsigned value = 0;
  // At most two digits reach this loop, so value stays within 0..255.
  for (; *p != '\0'; ++p) value = value * 16 + DigitValue(*p);
  return static_cast<unsigned char>(value);
}

unsigned char HexToByte(const std::string& text, bool throwOnError) {
  return HexToByte(text.c_str(), throwOnError);
}
