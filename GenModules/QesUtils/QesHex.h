#ifndef QESUTILS_QESHEX_H_
#define QESUTILS_QESHEX_H_

// Bytes as upper-case hexadecimal text and back.

#include <string>

class QesBuf;

// Two digits per byte, high half first; the result is len.
unsigned BytesToHex(const char* data, unsigned len, std::string& out);
unsigned BytesToHex(const QesBuf& buf, std::string& out);
std::string BytesToHex(const std::string& bytes);

// indent blanks, then each byte followed by the separator, or by a line
// break and the indent when the separator and another byte would pass
// lineWidth.
void HexDump(const QesBuf& buf, std::string& out, unsigned lineWidth, const std::string& separator,
             unsigned indent);

// Hex text to bytes. Blanks, tabs, CR and LF (and extraSeparators) separate
// groups; every group is pairs of hex digits of either case. A group of odd
// length or with any other character raises code 18.
void HexToBuf(const std::string& text, QesBuf& out, const std::string& extraSeparators = "");
// The bytes as a new[] block for the caller.
void HexToBytes(const std::string& text, void** data, unsigned* len,
                const std::string& extraSeparators = "");
std::string HexToBytes(const std::string& text, const std::string& extraSeparators);

std::string ByteToHex(unsigned char b, bool with0x);
// Appends the two digits; with with0x, "0x" then goes in front of out.
std::string& AppendByteHex(unsigned char b, std::string& out, bool with0x);

bool IsHexDigit(char c);
// The byte of one or two hex digits, after an optional "0x"; an empty text
// is 0. Anything else (a non-hex character, more than two digits) raises
// code 18 with throwOnError, else gives 0.
unsigned char HexToByte(const char* text, bool throwOnError);
unsigned char HexToByte(const std::string& text, bool throwOnError);

#endif  // QESUTILS_QESHEX_H_
