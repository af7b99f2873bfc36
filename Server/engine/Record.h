#ifndef SERVER_ENGINE_RECORD_H_
#define SERVER_ENGINE_RECORD_H_

// A record image read and written by field name, for the rows the engine
// writes itself (the catalogue) and for records given as field texts.

#include <cstdint>
#include <string>

#include "Server/engine/Session.h"

namespace qesdb {

class Record {
 public:
  Record(const Tablespace& ts, const TableInfo& table);
  Record(const Tablespace& ts, const TableInfo& table, const std::string& image);

  // False when the table has no such stored field.
  bool Has(const std::string& field) const;
  // A text: cut to the field (keeping its NUL unless the field is "full").
  bool SetText(const std::string& field, const std::string& text);
  bool SetInt(const std::string& field, int64_t value);
  bool SetDouble(const std::string& field, double value);
  // Sets a field from its text by its type letter: numbers as decimal text,
  // a character field as its bytes. False for a bad number or field.
  bool SetFromText(const std::string& field, const std::string& text);
  std::string Text(const std::string& field) const;
  int64_t Int(const std::string& field) const;

  const std::string& image() const { return image_; }

 private:
  const KeyMember* Member(const std::string& field) const;

  const Tablespace& ts_;
  const TableInfo& table_;
  std::string image_;
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_RECORD_H_
