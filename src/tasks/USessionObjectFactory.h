#pragma once

#include <QString>

#include <memory>

class TConvertOutputer;
class TDBObjectFactory;
class TLobObjectFactory;
class TSessionExecutor;
class TTaskSession;

// Creates the task, output and executor of a task file, chosen by the
// file's extension. The caller owns what it creates.
class TSessionObjectFactory {
public:
  virtual ~TSessionObjectFactory() = default;
  virtual bool IsTaskFile(const QString& path) const = 0;
  // The task of the file, loaded from it. Only for task files (IsTaskFile).
  virtual std::unique_ptr<TTaskSession> CreateSession(const QString& path) const = 0;
  // Empty for a file that is no task file.
  virtual std::unique_ptr<TSessionExecutor> CreateExecutor(const QString& path) const = 0;
  // An output that writes the run's lines into logFile.
  virtual std::unique_ptr<TConvertOutputer> CreateOutputer(const QString& path, const QString& logFile) const = 0;

  // The text from the last "." of path when that dot comes after the last
  // "/", "\" and ":"; otherwise empty.
  static QString GetFileExt(const QString& path);
};

// The program's factory: ".elt" export tasks, ".ilt" import tasks (the
// extension compared case-sensitively), outputs into the command-line log.
// Executors work on the connection and dictionary of the database object
// factory and take their importer from the LOB object factory (both not
// owned; without a LOB factory, the SQL Server one).
class TMirelleSessionObjectFactory : public TSessionObjectFactory {
public:
  explicit TMirelleSessionObjectFactory(TDBObjectFactory* dbFactory = nullptr,
                                        const TLobObjectFactory* lobFactory = nullptr)
      : FDBFactory(dbFactory), FLobFactory(lobFactory) {}

  bool IsTaskFile(const QString& path) const override;
  std::unique_ptr<TTaskSession> CreateSession(const QString& path) const override;
  std::unique_ptr<TSessionExecutor> CreateExecutor(const QString& path) const override;
  std::unique_ptr<TConvertOutputer> CreateOutputer(const QString& path, const QString& logFile) const override;

private:
  TDBObjectFactory* FDBFactory;
  const TLobObjectFactory* FLobFactory;
};
