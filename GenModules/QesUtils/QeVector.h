/*
 * A std::vector with checked access: At throws QeVectorExcept for any index at or past the size,
 * and Assign, Add and Append return the vector so that calls chain.
 */
#ifndef QESUTILS_QEVECTOR_H_
#define QESUTILS_QEVECTOR_H_

#include <vector>

#include "QesUtils/QesExceptBase.h"

// Access past the end of a QeVector: code 17 "Az adat nem található!".
class QeVectorExcept : public QesExceptBase {
 public:
  QeVectorExcept() : QesExceptBase(17, QesErrPos(), nullptr) {}
  ~QeVectorExcept() override;
};

template <class T>
class QeVector : public std::vector<T> {
 public:
  using std::vector<T>::vector;

  T& At(unsigned index) {
    if (index >= this->size()) throw QeVectorExcept();
    return (*this)[index];
  }
  const T& At(unsigned index) const {
    if (index >= this->size()) throw QeVectorExcept();
    return (*this)[index];
  }
  // Leaves exactly one element, value.
  QeVector& Assign(const T& value) {
    this->clear();
    this->push_back(value);
    return *this;
  }
  QeVector& Add(const T& value) {
    this->push_back(value);
    return *this;
  }
  QeVector& Append(const QeVector& other) {
    for (const T& v : other) Add(v);
    return *this;
  }
};

#endif  // QESUTILS_QEVECTOR_H_
