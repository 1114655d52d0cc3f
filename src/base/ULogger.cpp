/*
 * Passes log messages from named loggers to their appenders, writes log-file lines with locking
 * between processes, and keeps a size-capped debug log in memory. One registry owns every logger
 * and the debug appender attached to "Global". It is created during static initialisation and
 * destroyed at process end. GetLogger looks a name up under the registry mutex and creates the
 * logger when it is missing. AppendLogLine opens, locks, writes, unlocks and closes the file for
 * every single line.
 */
#include "base/ULogger.h"

#include "base/UException.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The cap in characters of the debug log's text, CR LF included.
constexpr int DebugLogMaxSize = 0x80000;
constexpr int SizeCheckInterval = 1000;

struct TLoggerEntry {
  QString Name;
  std::unique_ptr<TLogger> Logger;
};

// Loggers and the debug memory log, created together on first use (and
// forced at program start by the initializer below) and destroyed at
// process end: the debug log leaves "Global" first, then the loggers go.
struct TLogRegistry {
  std::mutex Lock;
  std::vector<TLoggerEntry> Loggers;
  std::unique_ptr<TMemoryLogAppender> DebugLog;

  // The constructor runs before anyone else can reach the registry, so Find is called here without
  // Lock.
  TLogRegistry() {
    DebugLog = std::make_unique<TMemoryLogAppender>();
    DebugLog->SetDebugLevel();
    DebugLog->SetMaxSize(DebugLogMaxSize);
    Find(QStringLiteral("Global"))->AddAppender(DebugLog.get());
  }
  ~TLogRegistry() {
    // The debug log is detached from Global before it is destroyed, so Global never holds a
    // dangling pointer to it.
    Find(QStringLiteral("Global"))->RemoveAppender(DebugLog.get());
    DebugLog.reset();
    Loggers.clear();
  }
  // Callers other than the constructor and destructor hold Lock. A name that is not found is
  // added, so Find never returns null. Returned pointers survive vector growth because each entry
  // owns its logger through a unique_ptr.
  TLogger* Find(const QString& name) {
    for (auto& entry : Loggers)
      if (entry.Name.compare(name, Qt::CaseInsensitive) == 0) return entry.Logger.get();
    Loggers.push_back({name, std::make_unique<TLogger>()});
    return Loggers.back().Logger.get();
  }
};

TLogRegistry& Registry() {
  static TLogRegistry registry;
  return registry;
}

// "Global" and its debug log exist from program start.
[[maybe_unused]] const bool LogRegistryCreated = (Registry(), true);

// Serialises AppendLogLine between the threads of this process; flock does the same between
// processes.
std::mutex LogFileLock;

}  // namespace

QString LogLevelTag(int level) {
  switch (level) {
    case llInfo: return QStringLiteral("[info]\t");
    case llWarn: return QStringLiteral("[warn]\t");
    case llError: return QStringLiteral("[error]\t");
    case llFatal: return QStringLiteral("[fatal]\t");
    default: return QStringLiteral("[debug]\t");
  }
}

QString LogTimeStamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")); }

void TFileLogAppender::Append(const QString& text) {
  if (!FileName.isEmpty()) AppendLogLine(FileName, text);
}

void TMemoryLogAppender::Append(const QString& text) {
  Lines.append(LogTimeStamp() + QLatin1Char('\t') + text);
  // With no cap, nothing is counted or checked.
  if (MaxSize == 0) return;
  // AppendCount climbs to SizeCheckInterval and resets on the next append, which runs CheckSize.
  // The check therefore runs on every 1001st append.
  if (AppendCount >= SizeCheckInterval) {
    AppendCount = 0;
    CheckSize();
  } else {
    ++AppendCount;
  }
}

void TMemoryLogAppender::CheckSize() {
  const QString text = GetText();
  if (text.size() <= MaxSize) return;
  // The kept tail is MaxSize - 6 characters behind the six-dot marker, so the result is MaxSize in
  // all. At 524288, the newest 524282 characters stay, and the first kept line usually begins
  // mid-line.
  const QString cut = QStringLiteral("......") + text.right(std::max(MaxSize - 6, 0));
  // Re-split at the line breaks; the final CR LF does not make an empty line.
  QStringList lines = cut.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  Lines = lines;
}

QString TMemoryLogAppender::GetText() const {
  QString text;
  qsizetype size = 0;
  for (const QString& line : Lines) size += line.size() + 2;
  // The exact length is reserved first: each line plus two for CR LF.
  text.reserve(size);
  for (const QString& line : Lines) {
    text += line;
    text += QStringLiteral("\r\n");
  }
  return text;
}

void TLogger::AddAppender(TLogAppender* appender) {
  if (appender) Appenders.push_back(appender);
}

void TLogger::RemoveAppender(TLogAppender* appender) {
  auto it = std::find(Appenders.begin(), Appenders.end(), appender);
  if (it != Appenders.end()) Appenders.erase(it);
}

bool TLogger::HasAppender(const TLogAppender* appender) const {
  return std::find(Appenders.begin(), Appenders.end(), appender) != Appenders.end();
}

void TLogger::Log(TLogLevel level, const QString& message) {
  const std::size_t count = Appenders.size();
  // count is taken before the loop, so an appender added during dispatch is skipped. The size
  // check stops the loop early if appenders are removed meanwhile.
  for (std::size_t i = 0; i < count && i < Appenders.size(); ++i) {
    TLogAppender* appender = Appenders[i];
    // A message reaches every appender whose threshold is at or below its level; llWarn reaches
    // appenders set to llDebug, llInfo or llWarn.
    if (level >= appender->Level) appender->Append(LogLevelTag(level) + message);
  }
}

TLogger* TLog::GetLogger(const QString& name) {
  TLogRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  return registry.Find(name);
}

TLogger* TLog::GetGlobalLogger() { return GetLogger(QStringLiteral("Global")); }

TMemoryLogAppender* TDebugHelper::GetMemoryLog() { return Registry().DebugLog.get(); }
QString TDebugHelper::GetLogText() { return GetMemoryLog()->GetText(); }
void TDebugHelper::ClearLog() { GetMemoryLog()->Clear(); }

void AppendLogLine(const QString& fileName, const QString& text) {
  if (fileName.isEmpty()) return;
  const QByteArray line =
      (QLatin1Char('[') + LogTimeStamp() + QStringLiteral("] ") + text + QStringLiteral("\r\n")).toUtf8();
  const QByteArray path = QFile::encodeName(fileName);

  std::lock_guard guard(LogFileLock);
  // The file is opened for each line with O_APPEND, so every write lands at the current end even
  // after other processes have written.
  const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw EInOutError(QStringLiteral("Cannot open log file \"%1\": %2").arg(fileName, ErrnoText(errno)));
  }
  // The advisory lock keeps lines of processes sharing one log file whole.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
  const char* data = line.constData();
  qsizetype left = line.size();
  int writeError = 0;
  // write may take only part of the buffer, so this loops until all bytes are out and retries on
  // EINTR.
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      writeError = errno;
      break;
    }
    data += written;
    left -= written;
  }
  ::flock(fd, LOCK_UN);
  // A close failure is reported only when writing succeeded, so the first error is the one raised.
  if (::close(fd) != 0 && writeError == 0) writeError = errno;
  if (writeError != 0) {
    throw EInOutError(QStringLiteral("Cannot write log file \"%1\": %2").arg(fileName, ErrnoText(writeError)));
  }
}

QString GetAppDataDir(const QString& name) {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
  const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
  if (!QFileInfo(path).isDir()) {
    // On a fresh profile ~/.local/share itself may be missing; create the chain.
    if (!QDir().mkpath(path)) throw Exception(QStringLiteral("Cannot create \"%1\"").arg(path));
  }
  return path + QLatin1Char('/');
}

QString GetExceptionLogFile(const QString& appName) { return GetAppDataDir(appName) + QStringLiteral("exception.log"); }
