#ifndef QESUTILS_QESEXCEPTBASE_H_
#define QESUTILS_QESEXCEPTBASE_H_

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "Platform/wintypes.h"

// Where an error was raised: the source module ("GenModules\QesUtils\QesBuf"),
// the function ("NULL" at every throw site of the program) and the line.
class QesErrPos {
 public:
  QesErrPos() : line_(0) {}
  QesErrPos(const char* file, const char* function, int line)
      : file_(file ? file : ""), function_(function ? function : ""), line_(line) {}

  const std::string& GetFile() const { return file_; }
  const std::string& GetFunction() const { return function_; }
  int GetLine() const { return line_; }
  bool IsEmpty() const { return file_.empty(); }

 private:
  std::string file_;
  std::string function_;
  int line_;
};

// The position of a throw site in module m.
#define QES_POS(m) QesErrPos((m), "NULL", __LINE__)

// The root of every error the program raises. The message text is resolved
// lazily from the message table: the code maps to a message id through the
// ranges each class declares, and the text is loaded once and kept.
class QesExceptBase : public std::exception {
 public:
  QesExceptBase(int code, const char* info);
  QesExceptBase(int code, const QesErrPos& pos, const char* info);
  QesExceptBase(const char* text, const char* info);
  QesExceptBase(const char* text, const QesErrPos& pos, const char* info);
  QesExceptBase(int code, const char* text, const QesErrPos& pos, const char* info);
  QesExceptBase(const QesExceptBase&) = default;
  ~QesExceptBase() override;

  const char* what() const noexcept override;
  virtual uint16_t GetMessageId(int code) const;
  virtual uint16_t GetMessageId() const;
  virtual std::string LoadMessageText(uint16_t id, HMODULE module,
                                      const std::string& language) const;
  virtual const char* what(const char* language) const;
  virtual const char* GetInfo() const;
  virtual bool IsNotAborted() const;
  virtual bool IsCritical() const;
  virtual bool IsAlwaysCritical() const;
  virtual const char* GetErrorText(const std::string& language) const;
  virtual std::pair<int, int> GetCodeRange() const;
  virtual uint16_t GetMessageBase() const;
  virtual std::pair<int, int> GetAbortCodeRange() const;
  virtual uint16_t GetAbortMessageBase() const;
  virtual bool IsInternalError() const;

  int GetCode() const { return code_; }
  QesErrPos& GetPos() { return pos_; }
  const QesErrPos& GetPos() const { return pos_; }
  QesErrPos& GetPos(QesErrPos& out) const {
    out = pos_;
    return out;
  }

  // format takes six values: module label, file, function label, function,
  // line label, line (int). Empty for an error without a position.
  std::string GetPosText(const char* format) const;
  std::string GetPosText(bool multiLine) const;
  std::string GetPosText(const char* language, const char* format) const;
  std::string GetPosText(const char* language, bool multiLine) const;

 protected:
  // The text cache of GetErrorText; subclasses that compose their text anew
  // on each call store it here.
  void SetText(const std::string& text) const { text_ = text; }
  const std::string& Text() const { return text_; }

 private:
  mutable std::string text_;
  std::string info_;
  int code_;
  QesErrPos pos_;
};

#endif  // QESUTILS_QESEXCEPTBASE_H_
