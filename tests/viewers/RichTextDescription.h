#pragma once
// A text document as one line per paragraph, for comparing what a reader
// made of a document with what a test expects: "C:" and the alignment
// (L, C, R, J), then the runs, each "[attributes]" and its text, runs of the
// same attributes joined. Attributes: b i u s, f=<family> (unless it is
// hiddenFamily), <n>pt, fg=#rrggbb, bg=#rrggbb.

#include <QBrush>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>

namespace richtest {

inline QString Describe(const QTextDocument& document, const QString& hiddenFamily = QString()) {
  QStringList paragraphs;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const Qt::Alignment alignment = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    QString line = (alignment & Qt::AlignHCenter)   ? QStringLiteral("C:")
                   : (alignment & Qt::AlignRight)   ? QStringLiteral("R:")
                   : (alignment & Qt::AlignJustify) ? QStringLiteral("J:")
                                                    : QStringLiteral("L:");
    QString lastAttributes;
    bool first = true;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      QStringList attributes;
      if (format.fontWeight() >= QFont::DemiBold) attributes << QStringLiteral("b");
      if (format.fontItalic()) attributes << QStringLiteral("i");
      if (format.fontUnderline()) attributes << QStringLiteral("u");
      if (format.fontStrikeOut()) attributes << QStringLiteral("s");
      const QStringList families = format.fontFamilies().toStringList();
      if (!families.isEmpty() && families.first() != hiddenFamily)
        attributes << QStringLiteral("f=") + families.first();
      if (format.hasProperty(QTextFormat::FontPointSize))
        attributes << QString::number(format.fontPointSize()) + QStringLiteral("pt");
      if (format.hasProperty(QTextFormat::ForegroundBrush))
        attributes << QStringLiteral("fg=") + format.foreground().color().name();
      if (format.hasProperty(QTextFormat::BackgroundBrush))
        attributes << QStringLiteral("bg=") + format.background().color().name();
      const QString joined = attributes.join(QLatin1Char(' '));
      if (first || joined != lastAttributes) {
        if (!first) line += QLatin1Char('|');
        if (!joined.isEmpty()) line += QLatin1Char('[') + joined + QLatin1Char(']');
      }
      line += it.fragment().text();
      lastAttributes = joined;
      first = false;
    }
    paragraphs << line;
  }
  return paragraphs.join(QLatin1Char('\n'));
}

}  // namespace richtest
