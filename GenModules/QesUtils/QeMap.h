#ifndef QESUTILS_QEMAP_H_
#define QESUTILS_QEMAP_H_

#include <map>

#include "QesUtils/QesExceptBase.h"

// Lookup of a missing QeMap key: code 8 "Hiányzó objektum!".
class QeMapExcept : public QesExceptBase {
 public:
  QeMapExcept() : QesExceptBase(8, QesErrPos(), nullptr) {}
  ~QeMapExcept() override;
};

// Keys order byte-wise; callers that want case-blind names upper-case them first.
template <class K, class V>
class QeMap : public std::map<K, V> {
 public:
  using std::map<K, V>::map;

  V& Get(const K& key) {
    auto it = this->find(key);
    if (it == this->end()) throw QeMapExcept();
    return it->second;
  }
  const V& Get(const K& key) const {
    auto it = this->find(key);
    if (it == this->end()) throw QeMapExcept();
    return it->second;
  }
  // False, and the map unchanged, when the key is already present.
  bool Insert(const K& key, const V& value) { return this->emplace(key, value).second; }
};

#endif  // QESUTILS_QEMAP_H_
