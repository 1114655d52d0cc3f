/*
 * Shows a field's bytes as an HTML page in a browser that refuses every resource the page names.
 * LoadField captures the bytes and hands decoding, the budget check and parsing to a worker thread
 * through LoadBeside. The worker builds a TOfflineTextDocument, parsed as HTML or, when
 * PastLayoutBudget names a reason, filled with the source text, and moves it to the window's
 * thread. The done callback records the source and reason, shows the note label, and TakeDocument
 * gives the document to the browser. The loading panel sits above the browser meanwhile; if its
 * budget runs out, the load is forgotten and the browser hidden.
 */
#include "viewers/UHtmlDBViewForm.h"

#include "base/UTextRule.h"
#include "viewers/ULoadingPanel.h"
#include "viewers/UMemoDBViewForm.h"

#include <QImage>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

#include <memory>

namespace {

// A line of the source text longer than this is shown in pieces: the
// document lays out a whole paragraph before it paints any of it.
constexpr qsizetype SourceLinePiece = 4096;

bool IsTable(QStringView name) { return name.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0; }

// Elements that hold blocks of their own and nest in the layout; items
// close themselves and are counted through these.
bool IsBlockElement(QStringView name) {
  // Compared case-insensitively, so <UL> and <ul> both count.
  static const char* const names[] = {"ul", "ol", "dl", "div", "blockquote", "center", "dir", "menu"};
  for (const char* n : names)
    if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char(':'); }

// Compound selectors in a style sheet: each is matched against every
// element (and a descendant one against its ancestors).
qsizetype SelectorParts(QStringView sheet) {
  // Counts runs of non-separator characters outside braces: in "div p, a{color:red}" the runs div,
  // p and a give 3, and the declarations between braces are skipped.
  qsizetype parts = 0;
  int braces = 0;
  bool inPart = false;
  for (const QChar c : sheet) {
    if (c == QLatin1Char('{')) {
      ++braces;
      // Reset so that the first character of the next selector after '}' starts a new part.
      inPart = false;
    } else if (c == QLatin1Char('}')) {
      // Clamped at zero: a stray '}' would otherwise leave braces negative and every later
      // selector uncounted.
      braces = qMax(0, braces - 1);
    } else if (braces == 0) {
      const bool separator = c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char('>') || c == QLatin1Char('+') ||
                             c == QLatin1Char('~');
      if (!separator && !inPart) ++parts;
      inPart = !separator;
    }
  }
  return parts;
}

}  // namespace

TOfflineTextBrowser::TOfflineTextBrowser(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

// Every request is refused and counted without reading the name, so nothing is looked up.
QVariant TOfflineTextBrowser::loadResource(int type, const QUrl& name) {
  Q_UNUSED(name);
  ++FRefused;
  return Placeholder(type);
}

QVariant TOfflineTextBrowser::Placeholder(int type) {
  // An image request gets a 1×1 transparent image and any other type an empty string, so a value
  // is always returned.
  if (type == QTextDocument::ImageResource) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
  }
  return QString(QLatin1String(""));
}

QVariant TOfflineTextDocument::loadResource(int type, const QUrl& name) {
  // Once the document's parent is a TOfflineTextBrowser, refusals are counted there; before that,
  // on the worker thread, the document counts them itself.
  if (auto* browser = qobject_cast<TOfflineTextBrowser*>(parent())) return browser->loadResource(type, name);
  ++FRefused;
  return TOfflineTextBrowser::Placeholder(type);
}

QString THtmlDBViewForm::PastLayoutBudget(const QString& page) {
  // The size check comes before any scan; the message divides by 1 MiB, so a limit of 2*1024*1024
  // prints 2.
  if (page.size() > MaxRenderedPage)
    return QStringLiteral("the page is larger than %L1 MB").arg(MaxRenderedPage / (1024 * 1024));
  qsizetype controls = 0;
  for (const QChar c : page) {
    const char16_t u = c.unicode();
    // Control characters other than tab, newline, CR and form feed, plus DEL and U+FFFD, count as
    // signs of binary bytes.
    if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f') || u == 0x7F || u == 0xFFFD) ++controls;
  }
  // Needs both a floor of 8 and a ratio: with MaxControlPerMille 10, a 10,000-character page fails
  // at 101 such characters (101,000 > 100,000) but passes at 100.
  if (controls >= 8 && controls * 1000 > page.size() * MaxControlPerMille)
    return QStringLiteral("it holds binary bytes, not text");

  int tables = 0;
  int deepestTables = 0;
  int blocks = 0;
  int deepestBlocks = 0;
  qsizetype elements = 0;
  qsizetype selectorParts = 0;
  const qsizetype size = page.size();
  // Visits each '<'; a '<' in the last position is skipped because a name needs at least one more
  // character.
  for (qsizetype i = page.indexOf(QLatin1Char('<')); i >= 0 && i + 1 < size;
       i = page.indexOf(QLatin1Char('<'), i + 1)) {
    // Comments are skipped whole; an unterminated one ends the scan, so markup after it is not
    // counted.
    if (QStringView(page).mid(i, 4) == QLatin1String("<!--")) {
      const qsizetype end = page.indexOf(QLatin1String("-->"), i + 4);
      if (end < 0) break;
      i = end;
      continue;
    }
    const bool closing = page[i + 1] == QLatin1Char('/');
    qsizetype n = i + (closing ? 2 : 1);
    const qsizetype start = n;
    while (n < size && IsNameChar(page[n])) ++n;
    const QStringView name = QStringView(page).mid(start, n - start);
    // Only names starting with a letter count: "<!DOCTYPE" gives an empty name and "<3" a digit,
    // so both are skipped.
    if (name.isEmpty() || !name.front().isLetter()) continue;
    if (closing) {
      // Clamped at zero so stray closing tags cannot pull later nesting below its real depth.
      if (IsTable(name)) tables = qMax(0, tables - 1);
      if (IsBlockElement(name)) blocks = qMax(0, blocks - 1);
      continue;
    }
    ++elements;
    // Depth rises on each open tag and the deepest level is kept; tables never closed keep adding,
    // so "<table><table>" counts 2.
    if (IsTable(name)) deepestTables = qMax(deepestTables, ++tables);
    if (IsBlockElement(name)) deepestBlocks = qMax(deepestBlocks, ++blocks);
    // A style element's text is measured as selectors, then the scan jumps past it so the CSS is
    // not read as tags.
    if (name.compare(QLatin1String("style"), Qt::CaseInsensitive) == 0) {
      const qsizetype open = page.indexOf(QLatin1Char('>'), n);
      if (open < 0) break;
      qsizetype end = page.indexOf(QLatin1String("</style"), open, Qt::CaseInsensitive);
      // An unclosed style block runs to the end of the page.
      if (end < 0) end = size;
      selectorParts += SelectorParts(QStringView(page).mid(open + 1, end - open - 1));
      // end - 1 so the loop's next search from i + 1 lands on the '<' of "</style"; at the page's
      // end it finds none and stops.
      i = end - 1;
    }
  }
  if (deepestTables > MaxTableNesting)
    return QStringLiteral("it nests tables %L1 deep (more than %L2)").arg(deepestTables).arg(MaxTableNesting);
  if (deepestBlocks > MaxBlockNesting)
    return QStringLiteral("it nests lists or blocks %L1 deep (more than %L2)").arg(deepestBlocks).arg(MaxBlockNesting);
  // Work is parts times elements: 4,000 parts over 5,001 elements is 20,004,000, just past
  // MaxStyleWork.
  if (selectorParts * elements > MaxStyleWork)
    return QStringLiteral("its style sheet matches %L1 selector parts against %L2 elements")
        .arg(selectorParts)
        .arg(elements);
  // A null string means the page keeps every budget.
  return QString();
}

THtmlDBViewForm::THtmlDBViewForm(QWidget* parent)
    : TDBViewForm(parent), FBrowser(new TOfflineTextBrowser(this)), lblSource(new QLabel(this)),
      FLoadingPanel(new TLoadingPanel(this)) {
  FBrowser->setObjectName(QStringLiteral("Browser"));
  lblSource->setObjectName(QStringLiteral("lblSource"));
  lblSource->setWordWrap(true);
  lblSource->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lblSource);
  // A line above the browser, which keeps its place and width meanwhile.
  layout->addWidget(FLoadingPanel);
  layout->addWidget(FBrowser);
  // When the budget runs out, the pending load is forgotten so its result is dropped, and the
  // browser gives way to the panel's message.
  connect(FLoadingPanel, &TLoadingPanel::BudgetSpent, this, [this] {
    FLoader.Forget();
    FBrowser->setVisible(false);
  });
}

bool THtmlDBViewForm::IsLoading() const { return FLoadingPanel->Loading(); }

THtmlDBViewForm::~THtmlDBViewForm() = default;

QString THtmlDBViewForm::Caption() const { return QStringLiteral("Html"); }

QString THtmlDBViewForm::GetFileFilter() const {
  return QStringLiteral("Html file (*.htm;*.html)|*.htm;*.html|Text file (*.txt)|*.txt|All (*.*)|*.*");
}

void THtmlDBViewForm::LoadField(TFieldDataLink* link) {
  TDBViewForm::LoadField(link);
  if (!link) return;
  // The earlier load is forgotten first so a slower previous page cannot arrive after this one;
  // Finish resets the panel before Start restarts its timer.
  FLoader.Forget();
  FLoadingPanel->Finish();
  FBrowser->setVisible(true);
  FBrowser->clear();
  lblSource->hide();
  FLoadingPanel->Start(LoadBudgetMs);
  // Shared with the link, not copied: the text is made beside the window.
  const QByteArray bytes = link->IsNull() ? QByteArray() : link->Bytes();
  const bool wide = TFieldDataLink::IsWideType(link->FieldType());
  // Captured on the window's thread: LoadBeside requires the document made on the worker to be
  // moved here before it is returned.
  QThread* const window = thread();
  struct TParsed {
    QString Source;
    QString Reason;
    std::unique_ptr<TOfflineTextDocument> Document;
  };
  LoadBeside<std::shared_ptr<TParsed>>(
      FLoader,
      [bytes, wide, window] {
        auto parsed = std::make_shared<TParsed>();
        // A null field gives an empty source, which the prefix turns into a bare "<html>".
        QString source = bytes.isNull() ? QString() : wide ? WideBytesToText(bytes) : DecodeText(bytes).Text;
        source = source.trimmed();
        if (!source.startsWith(QLatin1String("<html>"))) source.prepend(QLatin1String("<html>"));
        parsed->Source = source;
        // The layout runs on the window's thread and cannot be interrupted:
        // a page past a budget is shown as its source text, which lays out
        // in linear time, and the note says why.
        parsed->Reason = PastLayoutBudget(source);
        parsed->Document = std::make_unique<TOfflineTextDocument>();
        if (parsed->Reason.isEmpty()) {
          parsed->Document->setHtml(source);
        } else {
          // BreakLongLines returns a null string when no line exceeds the limit, and the source is
          // then used unchanged.
          const QString broken = TMemoDBViewForm::BreakLongLines(source, SourceLinePiece, SourceLinePiece);
          parsed->Document->setPlainText(broken.isNull() ? source : broken);
        }
        parsed->Document->moveToThread(window);
        return parsed;
      },
      [this](std::shared_ptr<TParsed> parsed) {
        // Runs only if this load is still the newest, so PageSource and SourceReason change
        // together with the page on screen.
        FPageSource = parsed->Source;
        FSourceReason = parsed->Reason;
        lblSource->setText(FSourceReason.isEmpty() ? QString()
                                                   : QStringLiteral("Shown as source text: %1. Laying it out as a "
                                                                    "page would hold the window.")
                                                         .arg(FSourceReason));
        lblSource->setVisible(!FSourceReason.isEmpty());
        // Ownership passes to TakeDocument, which parents the document to the browser.
        TakeDocument(parsed->Document.release());
      });
}

void THtmlDBViewForm::TakeDocument(TOfflineTextDocument* document) {
  // Refusals counted during parsing on the worker are added to the browser's total.
  FBrowser->CountRefused(document->RefusedResources());
  // A child of the browser: the next page's document replaces and deletes it.
  document->setParent(FBrowser);
  FBrowser->setDocument(document);
  // Stops the panel's timer, so BudgetSpent cannot fire for a page already shown.
  FLoadingPanel->Finish();
}
