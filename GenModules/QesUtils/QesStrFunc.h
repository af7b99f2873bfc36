#ifndef QESUTILS_QESSTRFUNC_H_
#define QESUTILS_QESSTRFUNC_H_

#include <string>

std::string ToUpper(const std::string& s, int pos = 0, int len = -1);

#endif  // QESUTILS_QESSTRFUNC_H_
