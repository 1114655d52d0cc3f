#pragma once

#include "transfer/ULobQueryConverter.h"
#include "transfer/ULobFileWriter.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>

class TDAField;
class TDBDictionary;
class TLobExportSession;

// Writes one file per row: runs a SELECT over a table (or the task's own
// query) and saves each row's LOB into a file whose name, extension and
// sub-folder come from other columns, from the row's serial number or from
// fixed settings of the task.
//
// Each file is written completely or not at all (TLobFileWriter), only
// inside the task's folder: a name, extension or sub-folder value that would
// place a file elsewhere fails that record. So does a NULL or empty name, and
// a file name that an earlier row of the same run has already written: the
// earlier file stays. A file left by an earlier run is replaced. The result
// set is read forward only, one row at a time, and each LOB goes in chunks
// from the driver into its file.
//
//   TLobExporter exporter(connection);
//   exporter.ExportSession = &task;        // not owned
//   exporter.Convert();
class TLobExporter : public TLobQueryConverter {
public:
  explicit TLobExporter(TDAConnection* connection = nullptr, TDBDictionary* dictionary = nullptr);
  ~TLobExporter() override;

  TLobExportSession* ExportSession = nullptr;

  // The statement the task asks for: its query without a trailing ";", or a
  // generated SELECT of the LOB, name, extension and sub-folder columns
  // with the filter.
  QString GetStatement() override;

  // Pieces of a file's place, exposed for the dialogs and tests.
  // Name cleaning: line breaks and double quotes removed, ? : \ / become _.
  static QString CleanName(const QString& name);
  // Extension cleaning: one leading "." and every "\" removed, "/" becomes ".".
  static QString CleanExt(const QString& ext);
  // Sub-folder of mode 1: "1-100", "101-200", ... for count 100.
  static QString SerialFolderName(std::int64_t serial, std::int64_t count);

protected:
  // Refuses modes that a task file holds but no code reads.
  static void CheckModes(const TLobExportSession& s);
  void Prepare() override;
  void Close() override;
  void ConvertCurrentRow() override;

  // True when the name, extension and sub-folder values can be read before
  // the LOB: then the file is written in its own folder from the start.
  // Otherwise the LOB is streamed into the task's folder first and the
  // finished file moved into its sub-folder.
  virtual bool CanReadNamesBeforeLob() const;

private:
  struct TTarget {
    QString Folder;    // folder of the file, created when missing
    QString FileName;  // name + "." + extension
  };
  TTarget GetTarget();
  void SaveCurrentRow();
  // Moves the finished file to its place; a file of this run already there
  // fails the record and stays.
  void CommitFile(const QString& path);

  TDAField* NameDataField = nullptr;
  TDAField* ExtDataField = nullptr;
  TDAField* SubDataField = nullptr;
  bool FAnyOrder = false;
  TLobFileWriter FWriter;
  // The last folder found inside the task's folder and created: rows
  // usually go to the same folder as the row before, so the containment
  // check and the folder creation run once per folder, not once per file.
  QString FCheckedFolder;
  bool FRootForced = false;  // the task's folder was created (sub-folder modes)
  // The serials of the files written last, only to name the earlier row when
  // a name comes again; bounded, as a run may write millions of files.
  static constexpr std::size_t RecentFilesKept = 1024;
  QHash<QString, std::int32_t> FRecentFiles;
  std::deque<QString> FRecentOrder;
};

// Creates every missing level of a folder path: the prefixes made of the
// first one, two, three ... parts are created in turn when they are not
// folders yet; a level that cannot be created is skipped (the write into it
// fails later).
void ForceFolders(const QString& path);

// True when path, with "." and ".." parts resolved, lies inside folder.
bool IsInsideFolder(const QString& path, const QString& folder);
