#ifndef QESCLISTL_SCRIPTTEXT_H_
#define QESCLISTL_SCRIPTTEXT_H_

// Values as the insert-script format writes them. The view's export and the
// administration command's dump write one format, which the loader reads
// back, so they share these.

#include <string>

// A text as an SQL literal: single quotes around, each inner one doubled.
std::string ScriptQuoted(const std::string& text);

// The shortest plain decimal that reads back as the same finite value,
// whatever the locale: a script is read by programs that know only the point,
// and an exponent is no number to them. A float's own shortest digits are
// used when a reader that goes through a double gets the float again too.
std::string ScriptReal(double value, bool isFloat);

#endif  // QESCLISTL_SCRIPTTEXT_H_
