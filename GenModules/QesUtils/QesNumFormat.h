#ifndef QESUTILS_QESNUMFORMAT_H_
#define QESUTILS_QESNUMFORMAT_H_

#include <locale>
#include <string>

std::string GetLocaleName(bool user, bool iso639, bool throwOnError);
std::string ToString(double x, int decimals, char decimalPoint);
std::string ToString(double x, int decimals, const std::locale* loc, bool monetary);

#endif  // QESUTILS_QESNUMFORMAT_H_
