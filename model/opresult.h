#pragma once
// The outcome of a model operation: whether it worked, a clear message when it
// did not, and the file it wrote. The session log still records failures; the
// result is what callers decide on.
#include <QString>

struct TOpResult {
  bool Ok = true;
  QString Error;  // a clear message when !Ok
  QString Path;   // the file written, where the operation writes one
  explicit operator bool() const { return Ok; }
  static TOpResult Success(const QString &path = {})
  {
    TOpResult r;
    r.Path = path;
    return r;
  }
  static TOpResult Failure(const QString &error)
  {
    TOpResult r;
    r.Ok = false;
    r.Error = error;
    return r;
  }
};
