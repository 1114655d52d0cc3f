#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Named loggers with level-filtered appenders.
//
//   TLog::GetGlobalLogger()->Info("Connected");       // "Global", used everywhere
//   TLog::GetLogger("cmdline")->Error(message);        // the command-line log
//
// A logger passes each message, tagged with its level ("[info]\t" ...), to
// every appender whose threshold it reaches. Loggers do not own appenders:
// whoever creates an appender removes it from its loggers and destroys it.
// The "Global" logger carries an in-memory debug log from program start
// (TDebugHelper). Logging happens on the main thread; only the writing of a
// line to a log file is serialised (between threads and between processes).

enum TLogLevel : std::uint8_t {
  llDebug = 0,
  llInfo = 1,
  llWarn = 2,
  llError = 3,
  llFatal = 4,
};

// The tag that prefixes a message of the level; values outside 1..4 are debug.
QString LogLevelTag(int level);

// "yyyy-mm-dd hh:mm:ss:zzz" of the current local time.
QString LogTimeStamp();

class TLogAppender {
public:
  virtual ~TLogAppender() = default;
  // Receives the already-tagged message text.
  virtual void Append(const QString& text) = 0;

  std::uint8_t Level = llDebug;  // threshold: messages below it are not appended
  void SetLevel(TLogLevel level) { Level = level; }
  void SetDebugLevel() { Level = llDebug; }
  void SetInfoLevel() { Level = llInfo; }
  void SetErrorLevel() { Level = llError; }
};

// Appends one time-stamped line per message to a text file (AppendLogLine).
// An empty file name makes it a silent appender.
class TFileLogAppender : public TLogAppender {
public:
  explicit TFileLogAppender(QString fileName) : FileName(std::move(fileName)) {}
  void Append(const QString& text) override;
  const QString& GetFileName() const { return FileName; }

private:
  QString FileName;
};

// Keeps time-stamped lines in memory, bounded by MaxSize characters (0 = no
// cap). The cap is enforced every 1001st append only, so between two checks
// the text may grow past it; the cut keeps "......" plus the newest text.
class TMemoryLogAppender : public TLogAppender {
public:
  void Append(const QString& text) override;
  // The lines, each followed by CR LF.
  QString GetText() const;
  void Clear() { Lines.clear(); }
  void SetMaxSize(int maxSize) { MaxSize = maxSize; }
  int GetMaxSize() const { return MaxSize; }
  const QStringList& GetLines() const { return Lines; }

private:
  void CheckSize();
  std::int32_t AppendCount = 0;
  QStringList Lines;
  std::int32_t MaxSize = 0;
};

class TLogger {
public:
  void AddAppender(TLogAppender* appender);
  void RemoveAppender(TLogAppender* appender);
  bool HasAppender(const TLogAppender* appender) const;

  void Debug(const QString& message) { Log(llDebug, message); }
  void Info(const QString& message) { Log(llInfo, message); }
  void Warn(const QString& message) { Log(llWarn, message); }
  void Error(const QString& message) { Log(llError, message); }
  void Fatal(const QString& message) { Log(llFatal, message); }
  // Appenders registered while a message is dispatched do not receive it.
  // A file appender that cannot write raises EInOutError to the caller.
  void Log(TLogLevel level, const QString& message);

private:
  std::vector<TLogAppender*> Appenders;
};

// The logger registry: names compared case-insensitively; owns the loggers,
// which live until process end (pointers stay valid).
class TLog {
public:
  static TLogger* GetLogger(const QString& name);
  static TLogger* GetGlobalLogger();
};

// The debug memory log on "Global" (threshold debug, cap 524,288 characters).
class TDebugHelper {
public:
  static QString GetLogText();
  static void ClearLog();
  static TMemoryLogAppender* GetMemoryLog();
};

// Writes "[yyyy-mm-dd hh:mm:ss:zzz] " + text + CR LF to the end of fileName
// (created when missing; its folder must exist). UTF-8. The line is written
// under a process-wide lock and an advisory lock on the file, so processes
// sharing a log file never interleave lines. Empty fileName: does nothing.
// Failure: EInOutError naming the path.
void AppendLogLine(const QString& fileName, const QString& text);

// The per-user application data folder of that name,
// $XDG_DATA_HOME/<name>/ (default ~/.local/share/<name>/), with a trailing
// "/", created when missing. Failure: Exception "Cannot create \"<path>\"".
QString GetAppDataDir(const QString& name);

// GetAppDataDir(appName) + "exception.log".
QString GetExceptionLogFile(const QString& appName);
