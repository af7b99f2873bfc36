#include "Server/engine/Catalog.h"

#include <stdexcept>
#include <vector>

#include "Server/ddl/Schema.h"

namespace qesdb {

const char kSysdbName[] = "SYSDB";

// The catalogue is a schema like any other, compiled by the schema compiler,
// so every image of a service is laid out by one piece of code.
std::string SysdbImage(bool secondLayout) {
  std::string text =
      "database SYSDB id 19\n"
      "  table tablespace\n"
      "    name char(32) unique\n"
      "    dbid long unique\n"
      "    vermajor long\n"
      "    verminor long\n"
      "    versub long\n"
      "    verbuild long\n"
      "  table dbuser\n"
      "    NAME char(32) unique\n"
      "    PSW char(32)\n"
      "    enabled uchar(1)\n"
      "    userid long unique\n";
  if (!secondLayout) {
    text +=
        "  table tables\n"
        "    id long key\n"
        "    tableid long unique\n"
        "    tabname char(32)\n"
        "  table fields\n"
        "    tableid long key\n";
  } else {
    text +=
        "  table tables\n"
        "    tableid long unique\n"
        "    tabname char(32)\n"
        "  table fields\n"
        "    tspname char(32) key\n"
        "    tabname char(32)\n";
  }
  text +=
      "    fldname char(32)\n"
      "    sqltype long\n"
      "    length short\n"
      "    precision short\n"
      "  table fileblobs\n"
      "    fb_alias char(64) unique\n"
      "    fb_id long\n";
  std::vector<SchemaTablespace> spaces;
  std::string error;
  if (!CompileCatalogueSchema(text, &spaces, &error)) throw std::logic_error(error);
  return spaces[0].dict.Image();
}

}  // namespace qesdb
