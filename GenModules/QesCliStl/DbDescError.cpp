#include "QesCliStl/DbDescError.h"

#include <cstdio>

#include "Platform/syserr_text.h"
#include "QesUtils/QesLocale.h"
#include "QesUtils/QesResString.h"
#include "qesdbcli.h"

namespace {

const unsigned kUnknownCodeText = 23044;
const unsigned kMissingText = 20022;
const unsigned kErrorCodeLabel = 24051;
const int kSocketErrorBelow = -20000;

bool In(int code, int first, int last) { return code >= first && code <= last; }

std::string LoadText(unsigned id, const std::string& language) {
  std::string text;
  LoadResString(id, nullptr, text, true, language);
  return text;
}

// The system's text of a socket error in languageId, then in the neutral
// language; empty when the system has none.
std::string SocketErrorText(DWORD error, DWORD languageId) {
  const DWORD flags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  for (DWORD lang : {languageId, DWORD(0)}) {
    char* buffer = nullptr;
    DWORD n =
        FormatMessageA(flags, nullptr, error, lang, reinterpret_cast<char*>(&buffer), 0, nullptr);
    if (n != 0 && buffer != nullptr) {
      std::string text(buffer, n);
      LocalFree(buffer);
      return text;
    }
  }
  return std::string();
}

}  // namespace

DbDescError::DbDescError(int code, const QesErrPos& pos, const StrVector& args, const char* info)
    : QesExceptBaseArg(code, pos, args, info) {}

DbDescError::~DbDescError() = default;

unsigned DbDescError::MessageIdOf(int code) {
  if (In(code, kErrFirstClientCode, kErrLastClientCode)) return unsigned(20000 + code);
  if (In(code, QESDB_ERR_FIRST, QESDB_ERR_LAST)) return unsigned(13000 + code);
  if (code < kSocketErrorBelow) return 0;
  return kUnknownCodeText;
}

const char* DbDescError::GetErrorText(const std::string& language) const {
  const std::string lang = language.empty() ? GetDefaultLanguage() : language;
  const int code = GetCode();
  if (code < kSocketErrorBelow) {
    // The socket error's own number lies 10000 above the base of its range.
    const int error = -code - 10000;
    const DWORD languageId =
        lang.empty() ? DWORD(LANG_USER_DEFAULT) : (LocaleIdFromName(lang.c_str()) & 0xFFFF);
    const std::string system = SocketErrorText(DWORD(error), languageId);
    const std::string label = LoadText(kErrorCodeLabel, lang);
    char tail[64];
    std::snprintf(tail, sizeof tail, " WSA-%i.", error);
    SetText(system.empty() ? "Unknown WSA error! " + label + tail : system + label + tail);
    return Text().c_str();
  }
  std::string text = LoadText(MessageIdOf(code), lang);
  if (text.empty()) {
    // The message table lacks this id: say so with message 20022 rather than
    // with the resource error's system text, so the code stays visible.
    std::string missing = LoadText(kMissingText, lang);
    if (missing.empty()) return QesExceptBase::GetErrorText(lang);
    StrVector args;
    args.Add(code)
        .Add("class DbDescError")
        .Add(GetPos().IsEmpty() ? std::string() : GetPosText(false));
    text = FormatArgs(missing, args, nullptr);
  }
  SetText(text);
  return Text().c_str();
}

bool DbDescError::IsCritical() const {
  const int code = GetCode();
  if (code == 0) return false;
  if (!In(code, QESDB_ERR_FIRST, QESDB_ERR_LAST)) return true;
  // The library's own table of the results that end a session, by number:
  // its runs of codes name no one condition that a name could stand for.
  return code == 10001 || In(code, 10003, 10004) || In(code, 10006, 10018) ||
         In(code, 10021, 10037) || code == 10039 || In(code, 10042, 10053) || code == 10055 ||
         code == 10057 || code == 10065 || code == 10070;
}
