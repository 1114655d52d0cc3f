#pragma once

#include "viewers/UDBViewForm.h"

#include <QTextBrowser>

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

  // What a refused resource is replaced by: never empty, so the document
  // does not go looking for the resource itself.
  static QVariant Placeholder(int type);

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

private:
  TOfflineTextBrowser* FBrowser;
  QString FPageSource;
};
