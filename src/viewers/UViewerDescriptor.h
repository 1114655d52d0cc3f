#pragma once

#include "db/UContentKind.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStyle>

#include <functional>
#include <optional>

class TDBViewForm;

// The field editors a viewer serves.
enum class TViewerField {
  Lob = 0x1,    // large objects (Cellvue)
  Text = 0x2,   // text columns
  Bytes = 0x4,  // binary columns
};
Q_DECLARE_FLAGS(TViewerFields, TViewerField)
Q_DECLARE_OPERATORS_FOR_FLAGS(TViewerFields)

// What a field edit window needs of a viewer before it has one: how to make
// it, its tab's icon, the field editors it serves and the content (the
// large-object rule's answer, ChooseBlobViewer) it is the tab for. The tab
// caption is the viewer's own (TDBViewForm::Caption).
struct TViewerDescriptor {
  std::function<TDBViewForm*()> Create;
  QString ClassName;  // the class, for the tab's object name ("tab" + class)
  QStyle::StandardPixmap Icon = QStyle::SP_FileIcon;
  TViewerFields Fields;
  std::optional<TBlobViewerKind> Content;
};

// The descriptor of viewer class T; the class is checked by the compiler.
template <class T>
TViewerDescriptor DescribeViewer(QStyle::StandardPixmap icon, TViewerFields fields,
                                 std::optional<TBlobViewerKind> content = std::nullopt) {
  return {[] { return static_cast<TDBViewForm*>(new T()); }, QString::fromLatin1(T::staticMetaObject.className()), icon,
          fields, content};
}

// Every viewer of the program, in tab order. A new viewer is its unit and
// one line in this list.
const QList<TViewerDescriptor>& ViewerDescriptors();
