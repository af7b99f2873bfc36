#include "QesCliStl/RdmExtPackage.h"

#include <cstring>
#include <new>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesCliStl/QesExceptTrans.h"
#include "QesUtils/StrVector.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\RdmExtPackage";
const int kNoHandler = QESDB_NO_HANDLER;

std::string Upper(const std::string& text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return upper;
}

bool IsClientCode(int code) {
  return (code >= QESDB_ERR_FIRST && code <= QESDB_ERR_LAST) ||
         (code >= kErrFirstClientCode && code <= kErrLastClientCode);
}

// Gives a reply back to the library however the call ends.
class ReplyGuard {
 public:
  ReplyGuard(void* reply, PfFreePtr freePtr) : reply_(reply), freePtr_(freePtr) {}
  ReplyGuard(const ReplyGuard&) = delete;
  ReplyGuard& operator=(const ReplyGuard&) = delete;
  ~ReplyGuard() {
    if (reply_ != nullptr && freePtr_ != nullptr) freePtr_(reply_);
  }

 private:
  void* reply_;
  PfFreePtr freePtr_;
};

}  // namespace

RdmExtPackage::RdmExtPackage()
    : Result(result_),
      ResultLength(resultLength_),
      handler_(kNoHandler),
      result_(nullptr),
      resultLength_(0),
      open_(false) {}

RdmExtPackage::RdmExtPackage(int handler, const std::string& name) : RdmExtPackage() {
  Open(handler, name, true);
}

RdmExtPackage::~RdmExtPackage() {
  // A destructor must not throw: a library that lost its close entry since
  // the open leaves the package to the server's handler cleanup.
  try {
    Close();
  } catch (...) {
    SetResult(0);
  }
}

bool RdmExtPackage::Open(int handler, const std::string& name, bool throwOnError) {
  const std::string upper = Upper(name);
  if (handler == handler_ && upper == name_) return open_;
  Close();
  handler_ = handler;
  name_ = upper;
  PfOpenExtPackage openPackage = ProcessFunctionLoader().NeedOpenExtPackage(QES_POS(kModule));
  const int code = openPackage(handler_, name_.c_str());
  open_ = code == 0;
  if (code != 0 && throwOnError)
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(name_), nullptr);
  return open_;
}

void RdmExtPackage::Close() {
  if (open_) {
    PfCloseExtPackage closePackage = ProcessFunctionLoader().NeedCloseExtPackage(QES_POS(kModule));
    closePackage(handler_, name_.c_str());
    name_.clear();
    handler_ = kNoHandler;
    open_ = false;
  }
  SetResult(0);
}

void RdmExtPackage::SetResult(int length) {
  delete[] result_;
  result_ = nullptr;
  resultLength_ = 0;
  if (length == 0) return;
  if (length > 0) result_ = new (std::nothrow) char[size_t(length)]();
  if (result_ == nullptr)
    throw DbDescError(QESDB_NO_MEMORY, QES_POS(kModule), StrVector(), nullptr);
  resultLength_ = length;
}

int RdmExtPackage::CallExtFnc(const std::string& function, const void* input, int inputLength,
                              bool throwOnError) {
  if (input != nullptr && inputLength == 0)
    throw DbDescError(QESDB_BAD_POINTER, QES_POS(kModule),
                      StrVector().Add("RdmExtPackage::CallExtFnc").Add(function), nullptr);
  FunctionLoader& client = ProcessFunctionLoader();
  PfCallExtFnc call = client.NeedCallExtFnc(QES_POS(kModule));
  void* reply = nullptr;
  int length = inputLength;
  const int code = call(handler_, name_.c_str(), function.c_str(), input, &reply, &length);
  // The library hands out its reply with any result, so it goes back on
  // every way out, the raised ones included.
  ReplyGuard guard(reply, client.pfFreePtr);
  // A length the library cannot have meant reads as an empty reply.
  if (reply == nullptr || length < 0) length = 0;

  if (code != 0 && throwOnError) {
    if (IsClientCode(code))
      throw DbDescError(code, QES_POS(kModule), StrVector().Add(function), nullptr);
    if (reply == nullptr || length == 0)
      throw QesExceptBaseArg(code, QES_POS(kModule), StrVector().Add(""), nullptr);
    // The reply is the package's text, a zero byte and an optional detail
    // text; neither is read past the reply's length.
    const char* bytes = static_cast<const char*>(reply);
    const void* end = std::memchr(bytes, '\0', size_t(length));
    const size_t messageLength =
        end ? size_t(static_cast<const char*>(end) - bytes) : size_t(length);
    const std::string message(bytes, messageLength);
    std::string detail;
    if (messageLength + 1 < size_t(length)) {
      const char* rest = bytes + messageLength + 1;
      const size_t restLength = size_t(length) - messageLength - 1;
      const void* restEnd = std::memchr(rest, '\0', restLength);
      detail.assign(rest, restEnd ? size_t(static_cast<const char*>(restEnd) - rest) : restLength);
    }
    throw QesExceptTrans(code, message.c_str(), QES_POS(kModule), StrVector().Add(""),
                         detail.c_str());
  }

  SetResult(length);
  if (length != 0) std::memcpy(result_, reply, size_t(length));
  if (reply != nullptr) client.NeedFreePtr(QES_POS(kModule));
  return code;
}
