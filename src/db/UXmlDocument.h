#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <pugixml.hpp>

#include <memory>

#include "base/UXmlByteForm.h"

// A document parsed from UTF-8 (anywhere: parsing touches nothing shared),
// with the parser's answer and the text it saw.
struct TXmlParsed {
  std::shared_ptr<pugi::xml_document> Document;
  pugi::xml_parse_result Result;
  QByteArray Marked;
};

// Images of the node kinds, as indexes into the editor's image list: the
// tree's "Tag" column and the attribute list's first column.
enum class TXmlNodeImage {
  Attribute,
  Element,
  Comment,
  CData,
  CharData,
  Declaration,
  StyleSheet,
  DocType,
  DtdElement,
  DtdAttList,
  DtdEntity,
  DtdNotation,
  OtherBang,
  Other,
};

TXmlNodeImage XmlNodeImageOf(const pugi::xml_node& node);

// itemName -> "Itemname": ASCII letters lower-cased, then a first ASCII
// letter upper-cased; other characters stay.
QString ReadableXmlName(const QString& name);

// The parser's complaint with its place: "<description> at line L, column C",
// counted in characters of the UTF-8 text the parser saw.
QString XmlErrorText(const pugi::xml_parse_result& result, const QByteArray& utf8);

// The node (a document: the whole document) in UTF-8 as it is written back:
// the whitespace it holds and nothing added, a declaration only when the
// document has one. The writer has one spelling for what has several: all
// attributes in double quotes with single blanks between them, empty
// elements as <a/>, "&apos;" and most character references as the
// character itself (under UTF-8), ">" in text as "&gt;", '"' in values as
// "&quot;". A document written in those forms comes back byte for byte.
QByteArray RawXml(const pugi::xml_node& node);

// Whitespace-only text beside markup, or between the top-level nodes, is the
// document's layout: it is kept and written back, but not shown as a node.
bool IsXmlLayout(const pugi::xml_node& node);
bool HasShownXmlChild(const pugi::xml_node& node);

// Names and values as they are shown and edited: an entity reference shows
// as written.
QString XmlText(const pugi::char_t* utf8);
// What a node shows as its value: an element its text (the first text that
// is not layout), any other node its own value.
QString XmlNodeValue(const pugi::xml_node& node);

pugi::xml_attribute XmlAttributeAt(const pugi::xml_node& node, int index);

// A node's source as the element source pane shows it.
struct TXmlSource {
  QString Text;
  // Only the beginning: the whole text is longer than the budget ("…" ends it).
  bool Cut = false;
  // Indented for reading because the node holds no layout of its own;
  // typed-back whitespace between its nodes is then not taken in.
  bool Indented = false;
};

// What a command made of the document.
enum class TXmlEdit {
  None,         // nothing to do: the document stays as it was
  Done,         // the document changed
  RootRefused,  // a sibling of a top-level node was asked for
};

// An XML value as a document that can be edited: the parse, the editing
// rules of the Xml tab's commands, and the bytes the edited document is
// written back as. Commands keep the document's layout: the lines around a
// change keep their indentation and a new node gets a line like its
// neighbour's. Widget-free; views follow it through its signals.
class TXmlDocument : public QObject {
  Q_OBJECT
public:
  explicit TXmlDocument(QObject* parent = nullptr);
  ~TXmlDocument() override;

  const pugi::xml_document& Document() const { return FDocument; }

  // The bytes decide how they are read (TXmlByteForm); true when they
  // parsed. Otherwise the document is empty and error says where it failed.
  bool LoadBytes(const QByteArray& bytes, bool wide, QString* error = nullptr);
  // Parses the UTF-8 text keeping its layout; a document element is required.
  bool Load(const QByteArray& utf8, QString* error = nullptr);
  // The two halves of Load: the parse, which may run on another thread, and
  // taking its document.
  static TXmlParsed Parse(const QByteArray& utf8);
  bool Adopt(TXmlParsed parsed, QString* error = nullptr);
  // An empty document.
  void Clear();

  // How the document's bytes were read; the write-back keeps it.
  const TXmlByteForm& ByteForm() const { return FByteForm; }
  void SetByteForm(const TXmlByteForm& form) { FByteForm = form; }
  // The bytes the document is written as: the encoding it declares
  // (characters an 8-bit encoding lacks as character references), or UTF-8
  // with the declaration saying so when the declared encoding cannot hold
  // the document; bytes whose form is bound by a mark or the field stay so.
  QByteArray Bytes();
  // Sets the declaration's encoding (the document has a declaration).
  void SetDeclaredEncoding(const char* name);

  // The most UTF-8 bytes of a node's source that Source gives.
  static constexpr qsizetype MaxSource = 64 * 1024;
  TXmlSource Source(const pugi::xml_node& node, qsizetype budget = MaxSource) const;
  // The typed text replaces the node when it is one node that fits its
  // place; the replacement is returned, or null with the reason in error
  // (empty error and null: the text is the node as it stands).
  pugi::xml_node ReplaceFromSource(const pugi::xml_node& node, const QString& typed, bool indented, QString* error);

  // The element commands. The document element cannot be deleted; a
  // declaration stays first and a document type before the document element.
  TXmlEdit Delete(const pugi::xml_node& node);
  TXmlEdit InsertSibling(const pugi::xml_node& node, bool after);
  TXmlEdit InsertSub(const pugi::xml_node& node);
  TXmlEdit InsertComment(const pugi::xml_node& node);
  TXmlEdit Move(const pugi::xml_node& node, int delta);
  // A name (elements and processing instructions have one) or a value; an
  // element's value is its text.
  TXmlEdit Rename(const pugi::xml_node& node, const QString& name);
  TXmlEdit SetValue(const pugi::xml_node& node, const QString& value);

  // The attribute commands, by index.
  TXmlEdit AddAttribute(const pugi::xml_node& node);
  TXmlEdit DeleteAttribute(const pugi::xml_node& node, int index);
  TXmlEdit MoveAttribute(const pugi::xml_node& node, int index, int delta);
  TXmlEdit RenameAttribute(const pugi::xml_node& node, int index, const QString& name);
  TXmlEdit SetAttributeValue(const pugi::xml_node& node, int index, const QString& value);

signals:
  // Each structural change comes between an "about to" signal, while every
  // node is still there, and its "changed" signal, so that who shows the
  // nodes lets go of them before any is freed.
  // A new document (or none) replaces this one.
  void AboutToReset();
  void Reset();
  // The children of the node (the document: the top level) are about to
  // change, and changed; the nodes that were below it may be gone.
  void ChildrenAboutToChange(const pugi::xml_node& parent);
  void ChildrenChanged(const pugi::xml_node& parent);
  // The node's name, value or attributes changed; its children did not.
  void NodeChanged(const pugi::xml_node& node);
  // After each change, once the signals above have gone out: the moment to
  // write the document back.
  void Changed();

private:
  // Announces the change to come below parent and gives it back to change.
  pugi::xml_node Changing(const pugi::xml_node& parent);
  TXmlEdit ChangedBelow(const pugi::xml_node& parent);
  TXmlEdit ChangedNode(const pugi::xml_node& node);

  pugi::xml_document FDocument;
  TXmlByteForm FByteForm;
};
