#include "Utils/Pelvaro/VatCommands.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <set>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescField.h"
#include "QesCliStl/DbDescMap.h"
#include "QesCliStl/RdmTable.h"
#include "QesUtils/QesExcept.h"
#include "QesUtils/StrVector.h"
#include "Utils/Pelvaro/CmdScript.h"
#include "Utils/Pelvaro/MklAfaCorr.h"
#include "Utils/Pelvaro/RefRewrite.h"
#include "Utils/Pelvaro/ViewField.h"
#include "qesdbcli.h"

namespace {

const char kModule[] = "Utils\\Pelvaro\\Pelvaro";

// The next parameter of the line; its absence is reported before the
// command has changed anything.
std::string Param(VatCommandEnv& env, const char* what) {
  std::string token;
  if (!env.script.NextToken(token, 0))
    throw QesExceptBaseArg(17, QES_POS(kModule), StrVector().Add(what), nullptr);
  return token;
}

// An id parameter, refused at once when its number does not fit an id: a
// wrapped id would silently name another rate.
std::string IdParam(VatCommandEnv& env, const char* what) {
  const std::string token = Param(env, what);
  IdTokenValue(token, what);
  return token;
}

// The values every row the tool inserts or revives carries.
void MarkActive(RdmTable& afa) {
  afa.GetFld("AFA_AKTIV").SetChar('\x01');
  afa.GetFld("AFA_TOROLT").SetChar('\0');
}

void MarkDeleted(RdmTable& afa) {
  afa.GetFld("AFA_AKTIV").SetChar('\0');
  afa.GetFld("AFA_TOROLT").SetChar('\x01');
}

void InsertRate(RdmTable& afa, const std::string& id, const std::string& name,
                const std::string& value) {
  afa.ClearRecord();
  afa.GetFld("AFA_ID").SetString(id);
  afa.GetFld("AFA_NEV").SetString(name);
  afa.GetFld("AFA_ERTEK").SetString(value);
  MarkActive(afa);
  afa.GetFld("CREATOR").SetInt(-1);
  afa.GetFld("CREATE").SetInt(0);
  afa.GetFld("LASTMOD").SetInt(-1);
  afa.GetFld("LASTMDT").SetInt(0);
  afa.NewRec();
}

// Loads the row of id (as text) into the buffer; false when there is none.
bool FindRate(RdmTable& afa, const std::string& id) {
  afa.DefineKey("AFA_ID");
  afa.GetFld("AFA_ID").SetString(id);
  return afa.FindRec("AFA_ID", 0);
}

bool FindRate(RdmTable& afa, int id) {
  afa.DefineKey("AFA_ID");
  afa.GetFld("AFA_ID").SetInt(id);
  return afa.FindRec("AFA_ID", 0);
}

// The ids of the rows in the list that the loading find made, whose value
// equals rate.
std::set<int> IdsWithRate(RdmTable& afa, bool listed, double rate) {
  std::set<int> ids;
  if (!listed) return ids;
  RdmFld& value = afa.GetFld("AFA_ERTEK");
  ViewField id(afa, "AFA_ID");
  while (afa.NextInList()) {
    if (value == rate) ids.insert(int(id().AsLong()));
  }
  return ids;
}

// Whether the rate in the buffer is the one a command's value text names,
// within the double epsilon.
bool SameRate(RdmTable& afa, const std::string& valueText) {
  RdmFld& stored = afa.GetFld("AFA_ERTEK");
  RdmFld wanted(stored);
  wanted.MakeStandalone();
  wanted.SetString(valueText);
  return std::fabs(stored.AsDouble() - wanted.AsDouble()) <= DBL_EPSILON;
}

// Makes newId the active rate: a row that is already there is revived when
// it is the same rate, and refused when it is another one, since the
// references about to be pointed at it would then change their rate.
void PutNewRate(RdmTable& afa, int newId, const std::string& name, const std::string& value) {
  if (!FindRate(afa, newId)) {
    InsertRate(afa, ToText(newId, 10), name, value);
    return;
  }
  if (!(afa.GetFld("AFA_NEV") == name) || !SameRate(afa, value))
    throw DbDescError(QESDB_DUPLICATE, QES_POS(kModule),
                      StrVector().Add("MODMODS: AFA_ID").Add(newId), nullptr);
  MarkActive(afa);
  afa.ModRec(false);
}

}  // namespace

int IdTokenValue(const std::string& token, const char* what) {
  const int64_t value = dbdesc_field::ParseDecimal(token);
  if (value < INT32_MIN || value > INT32_MAX)
    throw DbDescError(kErrBadFieldValue, QES_POS(kModule), StrVector().Add(what).Add(token),
                      nullptr);
  return int(value);
}

void CmdAdd(VatCommandEnv& env) {
  const std::string id = IdParam(env, "ADD: id");
  const std::string name = Param(env, "ADD: name");
  const std::string value = Param(env, "ADD: value");
  InsertRate(env.afa, id, name, value);
}

void CmdDel(VatCommandEnv& env) {
  const std::string id = IdParam(env, "DEL: id");
  env.afa.DefineKey("AFA_ID");
  env.afa.GetFld("AFA_ID").SetString(id);
  env.afa.DelRec(false);
}

void CmdDell(VatCommandEnv& env) {
  const std::string id = IdParam(env, "DELL: id");
  if (!FindRate(env.afa, id))
    throw DbDescError(QESDB_NOT_FOUND, QES_POS(kModule), StrVector().Add("DELL: AFA_ID").Add(id),
                      nullptr);
  MarkDeleted(env.afa);
  env.afa.ModRec(false);
}

void CmdMod(VatCommandEnv& env, const std::string& command) {
  const bool mod = command == "MOD";
  const bool modl = command == "MODL";
  const bool mods = command == "MODS";
  if (!mod && !modl && !mods)
    throw QesExceptBaseArg(17, QES_POS(kModule), StrVector().Add(command), nullptr);
  RdmTable& afa = env.afa;

  std::string stringId;
  if (mods) {
    const std::string wanted = Param(env, "MODS: valuetosearch");
    afa.GetFld("AFA_TOROLT").SetChar('\0');
    bool found = false;
    if (afa.FindList("AFA_TOROLT", 5)) {
      RdmFld& value = afa.GetFld("AFA_ERTEK");
      while (!found && afa.NextInList()) {
        if (value == wanted) {
          stringId = afa.GetFld("AFA_ID").AsString();
          found = true;
        }
      }
    }
    if (!found)
      throw QesExceptBaseArg(17, QES_POS(kModule), StrVector().Add("MODS: not found"), nullptr);
  } else {
    stringId = IdParam(env, "MOD/MODL: string-id");
  }
  const std::string idText = Param(env, "MOD/MODL/MODS: id");
  const int newId = IdTokenValue(idText, "MOD/MODL/MODS: id");
  std::string name, value;
  if (!modl) {
    name = Param(env, "MOD/MODS: name");
    value = Param(env, "MOD/MODS: value");
  }

  if (!FindRate(afa, stringId))
    throw DbDescError(QESDB_NOT_FOUND, QES_POS(kModule),
                      StrVector().Add("MOD/MODL/MODS: AFA_ID").Add(stringId), nullptr);

  std::set<int> oldIds;
  const double rate = afa.GetFld("AFA_ERTEK").AsDouble();
  if (mod && rate != 0) {
    afa.GetFld("AFA_TOROLT").SetChar('\0');
    const bool listed = afa.FindList("AFA_TOROLT", 5);
    oldIds = IdsWithRate(afa, listed, rate);
  } else {
    oldIds.insert(IdTokenValue(stringId, "MOD/MODL/MODS: AFA_ID"));
  }

  if (!modl) {
    for (int old : oldIds) {
      if (!FindRate(afa, old))
        throw DbDescError(QESDB_NOT_FOUND, QES_POS(kModule),
                          StrVector().Add("MODMODS: AFA_ID").Add(old), nullptr);
      MarkDeleted(afa);
      afa.ModRec(false);
    }
    PutNewRate(afa, newId, name, value);
  }

  RefRewrite refs(env.databases, *afa.GetDescNoCheck());
  env.correction.Run(env.databases, oldIds, newId, env.skipMissing);
  refs.Remap(oldIds, idText);
}

void CmdRep(VatCommandEnv& env) {
  const std::string ids = IdParam(env, "REP: ids");
  const std::string idText = Param(env, "REP: id");
  const int newId = IdTokenValue(idText, "REP: id");
  RdmTable& afa = env.afa;
  if (!FindRate(afa, ids))
    throw QesExceptBaseArg(17, QES_POS(kModule), StrVector().Add("REP: AFA_ID").Add(ids), nullptr);

  std::set<int> oldIds;
  const double rate = afa.GetFld("AFA_ERTEK").AsDouble();
  if (rate != 0) {
    const bool listed = afa.FindList(std::string(), 5);
    oldIds = IdsWithRate(afa, listed, rate);
  } else {
    // A rate of zero (exempt and the like) cannot stand for its siblings,
    // so, as MOD does, only the named rate's items move.
    oldIds.insert(IdTokenValue(ids, "REP: ids"));
  }
  env.correction.Run(env.databases, oldIds, newId, env.skipMissing);
}

void CmdZap(VatCommandEnv& env) {
  RdmTable& afa = env.afa;
  RefRewrite refs(env.databases, *afa.GetDescNoCheck());
  std::set<int> existing;
  if (afa.FindList(std::string(), 5)) {
    RdmFld& id = afa.GetFld("AFA_ID");
    while (afa.NextInList()) existing.insert(int(id.AsLong()));
  }
  refs.Zap(existing);
}

bool RunVatCommand(VatCommandEnv& env, const std::string& command) {
  if (command == "ADD") {
    CmdAdd(env);
  } else if (command == "DEL") {
    CmdDel(env);
  } else if (command == "DELL") {
    CmdDell(env);
  } else if (command == "MOD" || command == "MODL" || command == "MODS") {
    CmdMod(env, command);
  } else if (command == "REP") {
    CmdRep(env);
  } else if (command == "ZAP") {
    CmdZap(env);
  } else {
    return false;
  }
  return true;
}
