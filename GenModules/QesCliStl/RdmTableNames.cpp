// The view's alias names, bookmarks, cursors and insert-script export.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/RdmBlob.h"
#include "QesCliStl/RdmTable.h"
#include "QesCliStl/ScriptText.h"
#include "QesUtils/QesHex.h"
#include "QesUtils/QesStrFunc.h"
#include "qesdbcli.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\RdmTable";

}  // namespace

// --- Aliases -------------------------------------------------------------------

bool RdmTable::SetAlias(const std::string& alias, const std::string& field) {
  const std::string a = ToUpper(alias);
  const std::string f = ToUpper(field);
  if (a == f) return true;
  auto taken = aliases_.find(a);
  if (taken != aliases_.end()) {
    if (taken->second == f) return true;
    Fail(kErrBadAlias, StrVector().Add(a), __LINE__);
  }
  auto current = aliases_.find(f);
  if (current == aliases_.end()) Fail(kErrNoField, StrVector().Add(f), __LINE__);
  const std::string target = current->second;
  aliases_.erase(current);
  aliases_.Insert(a, target);
  changed_ = true;
  return true;
}

bool RdmTable::SetAliases(const NamePairs& pairs) {
  for (const auto& p : pairs)
    if (!SetAlias(p.first, p.second)) return false;
  return true;
}

std::string RdmTable::GetAlias(const std::string& field, bool mustExist) {
  const std::string f = ToUpper(field);
  for (const auto& entry : aliases_)
    if (entry.second == f) return entry.first;
  if (mustExist) Fail(kErrNoField, StrVector().Add(name_).Add(f), __LINE__);
  return "";
}

void RdmTable::GetAliases(QeMap<std::string, std::string>& out) {
  for (const auto& entry : aliases_) out.Insert(entry.second, entry.first);
}

short RdmTable::GetFieldIndex(const std::string& name) {
  const std::string n = ToUpper(name);
  auto alias = aliases_.find(n);
  if (alias != aliases_.end()) {
    short index = 0;
    for (const auto& entry : fields_) {
      if (entry.first == alias->second) return index;
      ++index;
    }
  }
  Fail(kErrNoField, StrVector().Add(n), __LINE__);
}

// --- Bookmarks and cursors -----------------------------------------------------

bool RdmTable::CreateBookmark(const std::string& name) {
  if (bookmarks_.count(name) != 0) Fail(kErrBookmarkExists, StrVector().Add(name), __LINE__);
  RdmBookmark bookmark;
  bookmark.Set(GetDesc(__LINE__), name_);
  const int code = bookmark.Create();
  if (code != 0) Fail(code, StrVector().Add(name), __LINE__);
  bookmarks_.Insert(name, bookmark);
  return true;
}

void RdmTable::DropBookmark(const std::string& name) {
  auto it = bookmarks_.find(name);
  if (it == bookmarks_.end()) return;
  // Released outside the map, so that a failing drop still removes the entry
  // and reaches the caller.
  RdmBookmark bookmark(it->second);
  bookmarks_.erase(it);
  bookmark.Release();
}

bool RdmTable::BookmarkOperation1(const std::string& name) {
  auto it = bookmarks_.find(name);
  if (it == bookmarks_.end()) Fail(kErrNoBookmark, StrVector().Add(name), __LINE__);
  const int code = it->second.Operation1();
  if (code != 0) Fail(code, StrVector().Add(name), __LINE__);
  return true;
}

bool RdmTable::BookmarkOperation0(const std::string& name) {
  auto it = bookmarks_.find(name);
  if (it == bookmarks_.end()) Fail(kErrNoBookmark, StrVector().Add(name), __LINE__);
  const int code = it->second.Operation0();
  if (code != 0) Fail(code, StrVector().Add(name), __LINE__);
  return true;
}

bool RdmTable::CreateCursor(const std::string& name, const std::string& key) {
  if (cursors_.count(name) != 0) Fail(kErrCursorExists, StrVector().Add(name), __LINE__);
  RdmCursor cursor;
  cursor.Set(GetDesc(__LINE__), name_, KeyName(key));
  const int code = cursor.Create();
  if (code != 0) Fail(code, StrVector().Add(name), __LINE__);
  cursors_.Insert(name, cursor);
  return true;
}

void RdmTable::DropCursor(const std::string& name) { cursors_.erase(name); }

bool RdmTable::MoveCursor(const std::string& name, int mode, int) {
  auto it = cursors_.find(name);
  if (it == cursors_.end()) Fail(kErrNoCursor, StrVector().Add(name), __LINE__);
  const int code = it->second.Move(mode);
  if (code == 0) return true;
  if (code == QESDB_NOT_FOUND) return false;
  Fail(code, StrVector(), __LINE__);
}

// --- Insert-script export ------------------------------------------------------

void RdmTable::WriteInsertScript(FILE* file, bool fromServer) {
  if (!fromServer) {
    while (NextInList()) WriteInsert(file);
  } else if (Move(QESDB_CURSOR_FIRST, 5)) {
    do {
      WriteInsert(file);
    } while (Move(QESDB_CURSOR_NEXT, 5));
  }
  std::fprintf(file, "commit;\n");
}

void RdmTable::WriteInsert(FILE* file) {
  DbDesc* desc = GetDesc(__LINE__);
  // The reals are written from their bytes: their text form keeps only 15
  // digits, and the script must give back the very value.
  void* copy = nullptr;
  desc->GetRecordCopy(copy, name_);
  std::unique_ptr<void, decltype(&std::free)> image(copy, &std::free);
  // A value that cannot be written refuses the record whole, so the
  // statement is made before any of it goes to the file.
  std::string statement = "insert into " + GetFullName() + "(";
  for (size_t i = 0; i < fieldNames_.size(); ++i) statement += (i == 0 ? "" : ",") + fieldNames_[i];
  statement += ")\n\tvalues(";
  for (size_t i = 0; i < fieldNames_.size(); ++i) {
    // By the field's own name, so that a field given another alias is still
    // written.
    RdmFld& f = fields_.Get(fieldNames_[i]);
    const FieldDesc* d = f.GetFieldDesc();
    const auto refuse = [&] {
      throw DbDescError(kErrBadFieldValue, QES_POS(kModule),
                        StrVector().Add(name_).Add(fieldNames_[i]), nullptr);
    };
    std::string text;
    if (f.GetSqlInfo()->sqltype == kSqlBlobText) {
      // The field holds a blob id that means nothing to another service; its
      // blob's text goes instead, "" for none. A text is read up to its
      // first NUL, so one that holds a NUL would load back shorter.
      RdmBlobFld blob(&f);
      if (!blob.ReadString(text)) text.clear();
      if (text.find('\0') != std::string::npos) refuse();
      text = ScriptQuoted(text);
    } else if (d->type == 'F' || d->type == 'f') {
      double value = 0;
      if (d->type == 'F') {
        desc->GetFieldRaw(image.get(), &value, f.GetFieldId());
      } else {
        float narrow = 0;
        desc->GetFieldRaw(image.get(), &narrow, f.GetFieldId());
        value = narrow;
      }
      if (!std::isfinite(value)) refuse();
      text = ScriptReal(value, d->type == 'f');
    } else if (d->type != 'c') {
      text = f.AsString();
    } else if (d->length <= 1) {
      text = ByteToHex(static_cast<unsigned char>(f.AsChar()), false);
    } else {
      text = ScriptQuoted(f.AsString());
    }
    statement += (i == 0 ? "" : ", ") + text;
  }
  statement += ");\n";
  std::fwrite(statement.data(), 1, statement.size(), file);
}
