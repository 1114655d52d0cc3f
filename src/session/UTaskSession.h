#pragma once

#include "base/UIniFile.h"
#include "session/URecentTaskList.h"

#include <QString>

#include <cstdint>
#include <memory>

// A task ("session" in texts shown to the user): the complete settings of
// one batch export or import, kept in a task file. A task file is an INI
// file with one section of the task's own ("Export" or "Import"); it may
// also hold the logon sections "SourceDB" and "TargetDB", which saving
// keeps. Because those sections hold passwords, task files are created
// readable by their owner only, and a file that holds a logon section is
// made so again whenever it is rewritten.
//
//   TLobExportSession task;
//   task.Table = "Orders"; ...
//   task.SaveToFile("/home/ann/orders.elt");   // old file kept as orders.elt.bak
//
//   TLobExportSession copy;
//   copy.LoadFromFile("/home/ann/orders.elt"); // missing file: all defaults
//
// Every save and load also puts the file at the head of the kind's list of
// recent tasks (TRecentTaskList).
class TTaskSession {
public:
  virtual ~TTaskSession() = default;
  TTaskSession(const TTaskSession&) = delete;
  TTaskSession& operator=(const TTaskSession&) = delete;

  // Remembers path as FileName, copies an existing file to path + ".bak",
  // lists path among the recent tasks and writes the task's section. Other
  // sections and keys of the file stay. Failure to write: EInOutError.
  virtual void SaveToFile(const QString& path);
  // Remembers path as FileName, lists it among the recent tasks and reads
  // the settings; a missing file or section reads as all defaults.
  virtual void LoadFromFile(const QString& path);
  // Every setting equal (texts case-sensitively); FileName is not compared.
  // A task of another kind is never the same.
  virtual bool IsSame(const TTaskSession& other) const = 0;
  virtual void WriteSettings(const QString& path) = 0;
  // No file and no folder chosen yet.
  virtual bool IsBlank() const = 0;
  // A new task of the same kind with default settings.
  virtual std::unique_ptr<TTaskSession> CreateBlank() const = 0;
  // Two lines: "From : ..." CR LF "To : ...".
  virtual QString GetDescription() const = 0;

  // FileName when set, otherwise GetDescription.
  QString GetName() const;
  // True when there is no file yet or the file's settings differ from this
  // task's (the file is read anew, which also lists it as recent).
  bool IsChanged() const;

  TRecentTaskList RecentList;
  QString FileFilter;  // file-dialog filter of this kind
  QString FileExt;     // default extension, without the dot
  QString FileName;    // last saved to or loaded from; empty for a new task

  // One key=value line of a task file section, in the order written.
  using TIniValues = TIniFile::TValues;
  // Writes the keys into the section of the INI file at path in one atomic
  // replacement (TIniFile::WriteSection): existing keys are updated in
  // place, missing ones appended to the section (the section to the file),
  // everything else kept. A new
  // file is created with owner-only permissions; a file holding a "SourceDB"
  // or "TargetDB" section is made owner-only. Failure: EInOutError
  // "Unable to write to <path>".
  static void WriteIniSection(const QString& path, const QString& section, const TIniValues& values);
  // True when the INI file at path has a logon section ("SourceDB" or "TargetDB").
  static bool HasLogonSection(const QString& path);

protected:
  TTaskSession(const QString& registryKey, QString fileFilter, QString fileExt);

  // A mode (an enum class) as it stands in a task file: its number.
  template <typename TMode>
  static QString ModeText(TMode mode) {
    return QString::number(static_cast<std::int32_t>(mode));
  }
  // The mode of a key, from its number as read (0 when the key is missing or
  // no number); a number no mode stands for stays as it is.
  template <typename TMode>
  static TMode ReadMode(const TIniFile& ini, const QString& section, const QString& ident) {
    return static_cast<TMode>(ini.ReadInteger(section, ident, 0));
  }

  // Reads the kind's settings from the (absolute) path.
  virtual void ReadSettings(const QString& path) = 0;
};
