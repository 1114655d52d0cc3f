#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The name=value pairs of an exception report, in the order they were first
// set (the order of the parts of the posted form).
class TReportFields {
public:
  struct TField {
    QString Name;
    QString Value;
  };
  // Replaces the value of an existing name, else appends the pair.
  void SetValue(const QString& name, const QString& value);
  // "" when the name is not set.
  QString Value(const QString& name) const;
  bool Contains(const QString& name) const;
  void Remove(const QString& name);
  const QList<TField>& Items() const { return FItems; }
  QStringList Names() const;

private:
  QList<TField> FItems;
};

// A known problem recognised in an error message or a log: the hint shown
// in place of the report link, and the keyword sent with the report.
struct TKnownProblemHint {
  QString Text;
  QString Keyword;
};

// What the exception report dialog needs from below the windows: the short
// form of a message, the report fields, the masking of secrets, where a
// report may go and how it looks saved as a file.
class TExceptionReport {
public:
  TExceptionReport() = delete;

  // The message as the top of the report shows it: messages beginning with
  // "Assertion failure" or "Access violation" (case-sensitive) become
  // "Assertion failure" and "Memory Error", any other message naming the
  // data-access components ("UniDAC") "Database Error"; the rest as it is.
  static QString ShortMessage(const QString& message);

  // Text with every secret replaced by "***": the values of password keys
  // in connection strings and task and INI files (PWD=...;, Password=...,
  // SSHPassword=..., quoted and braced values too), of the secret
  // command-line parameters (AddSecretKeys) and the password of a
  // user:password@ address. A report leaves the machine, a password must not.
  static QString MaskPasswords(const QString& text);
  // More key names whose values MaskPasswords hides (whole names, any case):
  // the command line's secret parameters, handed over by its table.
  static void AddSecretKeys(const QStringList& keys);

  // The fields "app_name" to "msg" for an error: os_version is the first
  // line of systemInfo; access_version and excel_version describe the files
  // named by "AccessPath" and "ExcelPath" under "Software\Vellmark\"+appName
  // (read as ReadRegString reads, so missing values are created empty).
  // Every text is masked.
  static TReportFields Fields(const QString& errorText, const QString& systemInfo, const QString& appName);

  // "<version> (<architecture>)" of another program's executable: an empty
  // path gives " (x86)"; a path that is not there "not installed (x86)"; an
  // existing file has no version text on this platform and is "x64" when it
  // is a 64-bit executable.
  static QString OtherProgramVersion(const QString& path);

  // Whether a field goes as a file part (its name, lower-cased, contains
  // "screenshot"), and that part's content type by the file's name.
  static bool IsFilePart(const QString& name);
  static QString FileContentType(const QString& fileName);

  // Where "Send Report" posts: the value "ExceptionReportAddress" under
  // "Software\Vellmark\Corvalen" of the settings store ("" when not set:
  // the report is then saved as a file).
  static QString Address();
  static void SetAddress(const QString& address);
  // "" when a report may go to the address; otherwise the message that
  // refuses it. A report goes over https only, except to this computer
  // (localhost, 127.x.x.x, ::1), where plain http carries nothing outside.
  static QString CheckAddress(const QString& address);
  static bool IsLoopbackHost(const QString& host);

  // The report saved as a text file: each field as a "[name]" line, its
  // value and an empty line, CR LF line ends.
  static QString Text(const TReportFields& fields);

  // "screenshot.jpg" in the application data folder "Corvalen".
  static QString ScreenshotFileName();
  // The screenshot of the last report, "" when none was taken.
  static inline QString ScreenshotPath;

  // Recognises a known problem in a message or log. Nothing is known yet:
  // the hook stays empty.
  static inline std::function<std::optional<TKnownProblemHint>(const QString&)> KnownProblemHint;
};
