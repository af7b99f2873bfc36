#ifndef QESCLISTL_RDMEXTPACKAGE_H_
#define QESCLISTL_RDMEXTPACKAGE_H_

#include <string>

// One extension package of the database server, opened on a server handler:
// its functions take a block of input bytes and answer with a block of reply
// bytes, of which the object keeps a copy of the last one.
//
// A package's failure keeps its code: a code of the client's ranges
// (DbDescCode, 10000-10073) raises DbDescError with the function's name, any
// other QesExceptTrans with the package's own text and detail, or
// QesExceptBaseArg when the package sent no text.
class RdmExtPackage {
 public:
  RdmExtPackage();
  // Opens the package, raising the library's refusal.
  RdmExtPackage(int handler, const std::string& name);
  RdmExtPackage(const RdmExtPackage&) = delete;
  RdmExtPackage& operator=(const RdmExtPackage&) = delete;
  ~RdmExtPackage();  // Close

  // The last reply and its length, for the caller to read.
  char*& Result;
  int& ResultLength;

  // The same handler and name (compared upper-cased) answer without asking
  // the server again, also when that pair failed to open before.
  bool Open(int handler, const std::string& name, bool throwOnError);
  bool IsOpen() const { return open_; }
  // Closes an open package; the kept reply is dropped in every case.
  void Close();

  // Calls one function of the package with inputLength bytes of input (a
  // null input with length 0 sends none) and returns the library's result.
  // Without throwOnError a failure's reply is kept like a success's.
  int CallExtFnc(const std::string& function, const void* input, int inputLength,
                 bool throwOnError);

  // Drops the kept reply and, for a non-zero length, keeps a zero-filled
  // block of that length in its place.
  void SetResult(int length);

  int GetHandler() const { return handler_; }
  const std::string& GetName() const { return name_; }

 private:
  int handler_;
  std::string name_;
  char* result_;
  int resultLength_;
  bool open_;
};

#endif  // QESCLISTL_RDMEXTPACKAGE_H_
