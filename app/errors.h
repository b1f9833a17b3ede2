#pragma once

#include <stdexcept>
#include <string>

// The error kinds that cross the app's layers. Each carries the text shown to the user.

// A request to the background service failed: code is "REQUEST_FAILED" or "NETWORK_ERROR".
// Its text form, wherever the error is shown or logged as a whole, names both:
// "ServiceRequestError(REQUEST_FAILED): " + message.
class ServiceRequestError : public std::runtime_error {
 public:
  ServiceRequestError(std::string code, const std::string& message)
      : std::runtime_error("ServiceRequestError(" + code + "): " + message), code_(std::move(code)), message_(message) {}
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  std::string code_;
  std::string message_;
};

// A failure that carries only a message; its text form is "Exception: " + message.
class ServiceFailure : public std::runtime_error {
 public:
  explicit ServiceFailure(const std::string& message)
      : std::runtime_error(message), text_("Exception: " + message) {}
  std::string message() const { return std::runtime_error::what(); }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// Configuration text that cannot be read as a configuration document.
class ConfigFormatError : public std::runtime_error {
 public:
  explicit ConfigFormatError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};
