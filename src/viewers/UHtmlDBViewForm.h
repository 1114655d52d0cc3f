#pragma once

#include "base/UBackgroundJob.h"
#include "viewers/UDBViewForm.h"

#include <QTextBrowser>

class QLabel;
class TLoadingPanel;

// A browser for content that must not reach out: every resource a page
// names (pictures, style sheets, frames; on a server, in a local file or in
// the program's resources) is refused, links are not followed and nothing
// runs. The page shows its own text and formatting only.
class TOfflineTextBrowser : public QTextBrowser {
  Q_OBJECT
public:
  explicit TOfflineTextBrowser(QWidget* parent = nullptr);

  QVariant loadResource(int type, const QUrl& name) override;

  // How many resources the shown pages asked for (and did not get).
  int RefusedResources() const { return FRefused; }
  // Counts refusals of a document that was read elsewhere.
  void CountRefused(int count) { FRefused += count; }

  // What a refused resource is replaced by: never empty, so the document
  // does not go looking for the resource itself.
  static QVariant Placeholder(int type);

private:
  int FRefused = 0;
};

// A page read away from the browser (on a worker thread) refuses what it
// names the same way: the document's own resource loading would read local
// files. Once the browser is its parent, the browser refuses and counts.
class TOfflineTextDocument : public QTextDocument {
  Q_OBJECT
public:
  using QTextDocument::QTextDocument;
  QVariant loadResource(int type, const QUrl& name) override;
  int RefusedResources() const { return FRefused; }

private:
  int FRefused = 0;
};

// The field as an HTML page, rendered from the field's text. Shows only:
// the field changes only by loading a file.
class THtmlDBViewForm : public TDBViewForm {
  Q_OBJECT
public:
  explicit THtmlDBViewForm(QWidget* parent = nullptr);
  ~THtmlDBViewForm() override;

  QString Caption() const override;
  QString GetFileFilter() const override;
  void LoadField(TFieldDataLink* link) override;

  // The source of the page last shown.
  QString PageSource() const { return FPageSource; }
  TOfflineTextBrowser* Browser() const { return FBrowser; }
  // Why the page last shown is shown as its source text instead of laid
  // out; empty when it was laid out.
  QString SourceReason() const { return FSourceReason; }

  // Budgets a page must keep to be laid out, each held the window for many
  // seconds at a few kilobytes past it. Qt's table layout, which runs on
  // the window's thread, takes two to four times as long for each table
  // nested one deeper (10: 30 ms, 11: 60 ms, 12: 120 ms, 16: 0.8 s, 50:
  // never ends); nested lists and blocks are near linear (800: 30 ms) and
  // get a wide budget. Style rules cost selector parts times elements:
  // 4,000 universal descendant parts over 2,000 elements took 170 ms.
  // Binary bytes read as text make pages of garbage markup.
  static constexpr int MaxTableNesting = 10;
  static constexpr int MaxBlockNesting = 400;
  static constexpr qsizetype MaxStyleWork = 20000000;
  static constexpr int MaxControlPerMille = 10;
  static constexpr qsizetype MaxRenderedPage = 2 * 1024 * 1024;
  // The first budget the page exceeds, as the note says it; empty when the
  // page keeps them all. One linear pass over the markup.
  static QString PastLayoutBudget(const QString& page);

  // Within the budgets the parser, which also matches the style rules,
  // still took a quarter second on the window's thread (400 rules of ten
  // parts over 4,000 elements; a 2 MB page of paragraphs a third): the
  // value is decoded, measured against the budgets and parsed (or, past
  // them, its source text set) into a document of its own on a worker
  // thread while the tab says "Loading…", and the browser then lays out the
  // finished document. PageSource and SourceReason are the last page's
  // once it shows. Past LoadBudgetMs the tab gives up with the message.
  static constexpr int LoadBudgetMs = 10000;
  bool IsLoading() const;

private:
  void TakeDocument(TOfflineTextDocument* document);

  TOfflineTextBrowser* FBrowser;
  QLabel* lblSource;
  TLoadingPanel* FLoadingPanel;
  // Counts loads: a page parsed for an earlier one is dropped.
  TBackgroundJob FLoader{nullptr, TJobEnd::Detach};
  QString FPageSource;
  QString FSourceReason;
};
