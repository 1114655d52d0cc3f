#pragma once

#include <QString>

#include <exception>
#include <string>

// The program's error: an exception carrying a message text. Every layer
// throws this (or a descendant) so that unattended paths can catch one type
// at the boundary of an operation and log its message.
class Exception : public std::exception {
public:
  explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
  const QString& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

private:
  QString FMessage;
  std::string FUtf8;
};

// The silent error: stops an operation without a report to the user.
class EAbort : public Exception {
public:
  EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// Input/output failures (files that cannot be opened or written).
class EInOutError : public Exception {
public:
  using Exception::Exception;
};

// The text of any error: the message of our own, otherwise what() read as
// UTF-8 (the standard library's texts are ASCII, ours are UTF-8).
QString ErrorMessage(const std::exception& error);

// The system's text for an errno value.
QString ErrnoText(int error);
