/*
 * Loads the dictionary image of each tablespace the service lists and refuses the service when any
 * table or field name is empty. A failure to list or read returns the admin's code with its error
 * text. The dictionary whose upper-cased name equals the catalogue name is kept for the catalogue
 * check.
 */
#include "Server/qedb/ServiceCheck.h"

#include <vector>

#include "QesCliStl/DbStruct.h"
#include "Server/engine/Catalog.h"
#include "Server/engine/UpperAscii.h"
#include "Server/qedb/BlobTextFields.h"
#include "qesdbcli.h"

namespace qedb {

namespace {

bool AllNamed(const StrVector& names) {
  for (const std::string& name : names)
    if (name.empty()) return false;
  return true;
}

}  // namespace

int CheckService(qesdb::ServiceAdmin& admin, std::string* error) {
  std::vector<std::string> names;
  if (int code = admin.ListTablespaces(&names)) {
    *error = admin.ErrorText();
    return code;
  }
  DbStruct sysdb;
  for (const std::string& name : names) {
    std::string image;
    int dbid = 0;
    if (int code = admin.GetImage(name, &image, &dbid)) {
      *error = admin.ErrorText();
      return code;
    }
    DbStruct dict;
    dict.Load(image.data(), int(image.size()), name, dbid);
    if (!AllNamed(dict.GetTableNames()) || !AllNamed(dict.GetFieldNames())) {
      *error = "damaged dictionary of tablespace " + std::to_string(dbid) + " (" + name +
               "): a table or field has no name";
      return QESDB_STRUCTURE_DAMAGED;
    }
    // The catalogue is found by its name, as its fields are read.
    if (qesdb::UpperAscii(name) == qesdb::kSysdbName) sysdb = dict;
  }
  // Runs only after every dictionary passed; when no tablespace bears the catalogue name, a
  // default-built DbStruct is checked.
  CheckCatalogue(sysdb);
  return 0;
}

}  // namespace qedb
