#pragma once

#include "base/UIniFile.h"

// The INI reader for task files and logon sections: values up to 307,200
// characters (a longer value is cut there). Integer and Boolean reads go
// through it too.
class TMyIniFile : public TIniFile {
public:
  static constexpr qsizetype MaxValueLength = 307200;
  using TIniFile::TIniFile;
  QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const override;
};
