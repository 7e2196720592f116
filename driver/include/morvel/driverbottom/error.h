// Error: the nullable error value answered by operations that can fail in a way the caller
// handles. An empty Error means success. No exceptions cross a contract.
#pragma once

#include <memory>
#include <string>

namespace driverbottom {

// What an error carries; subclass it for error kinds that callers test for.
class ErrorInfo {
 public:
  virtual ~ErrorInfo();
  virtual std::string Text() const = 0;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorInfo> info) : info_(std::move(info)) {}
  // A plain error with the given text.
  static Error New(std::string text);

  explicit operator bool() const { return info_ != nullptr; }
  // The error's text ("" for no error).
  std::string Text() const { return info_ ? info_->Text() : std::string(); }
  const ErrorInfo* Info() const { return info_.get(); }
  template <class K>
  const K* As() const {
    return dynamic_cast<const K*>(info_.get());
  }

 private:
  std::shared_ptr<const ErrorInfo> info_;
};

// The error kind for failures that have already been told to the user.
class userError : public ErrorInfo {
 public:
  explicit userError(std::string text) : msg(std::move(text)) {}
  std::string Text() const override { return msg; }
  std::string msg;
};

Error UserError(std::string msg);

}  // namespace driverbottom
