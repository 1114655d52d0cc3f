// The Xml tab's tree as an item model without a window: which rows it
// shows, how they follow the document's commands, and that it keeps the
// item model's contract while they do.
#include "db/UXmlDocument.h"
#include "db/UXmlTreeModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include <functional>
#include <memory>

namespace {

// The model tester's complaints, which it logs as warnings.
QStringList TesterComplaints;
QtMessageHandler PreviousHandler = nullptr;

void CollectComplaints(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && context.category && QByteArray(context.category) == "qt.modeltest")
    TesterComplaints << message;
  else if (PreviousHandler)
    PreviousHandler(type, context, message);
}

const char* const Sample =
    "<?xml version=\"1.0\"?>\n"
    "<!-- note -->\n"
    "<itemList kind=\"a\">\n"
    "  <item>one</item>\n"
    "  <item><sub/><sub>two</sub></item>\n"
    "  <![CDATA[raw]]>\n"
    "</itemList>\n";

class XmlTreeModel : public testing::Test {
protected:
  void SetUp() override {
    TesterComplaints.clear();
    PreviousHandler = qInstallMessageHandler(CollectComplaints);
  }
  void TearDown() override {
    ProxyTester.reset();
    Tester.reset();
    qInstallMessageHandler(PreviousHandler);
    EXPECT_TRUE(TesterComplaints.isEmpty()) << TesterComplaints.join(QLatin1Char('\n')).toStdString();
  }

  // Loads the document and puts the model tester on the model: every
  // change afterwards is checked against the item model's contract. A proxy
  // keeps the rows it was told of, as a view does: one that the model
  // changes without saying so shows wrong rows there.
  void Load(const QByteArray& xml) {
    ASSERT_TRUE(Document.Load(xml));
    const auto mode = QAbstractItemModelTester::FailureReportingMode::Warning;
    Tester = std::make_unique<QAbstractItemModelTester>(&Model, mode);
    Proxy.setSourceModel(&Model);
    ProxyTester = std::make_unique<QAbstractItemModelTester>(&Proxy, mode);
  }

  QModelIndex At(std::initializer_list<int> rows) {
    QModelIndex index;
    for (int row : rows) index = Model.index(row, 0, index);
    return index;
  }
  QString Shown(const QModelIndex& index, int column = 0) const {
    return index.siblingAtColumn(column).data().toString();
  }
  // The rows below a parent as "Tag=Value" pairs, "|" between them; as
  // the proxy shows them when it is on.
  std::string Rows(const QModelIndex& parent = {}) {
    const QAbstractItemModel* model = Proxy.sourceModel() ? static_cast<QAbstractItemModel*>(&Proxy) : &Model;
    const QModelIndex shownParent = Proxy.sourceModel() ? Proxy.mapFromSource(parent) : parent;
    QStringList rows;
    for (int row = 0; row < model->rowCount(shownParent); ++row) {
      const QModelIndex index = model->index(row, 0, shownParent);
      rows << Shown(index) + QLatin1Char('=') + Shown(index, 1);
      EXPECT_EQ(model->parent(index), shownParent) << row;
    }
    EXPECT_EQ(Model.rowCount(parent), rows.size());
    EXPECT_EQ(Model.hasChildren(parent), !rows.isEmpty());
    return rows.join(QLatin1Char('|')).toStdString();
  }

  TXmlDocument Document;
  TXmlTreeModel Model{&Document};
  QSortFilterProxyModel Proxy;
  std::unique_ptr<QAbstractItemModelTester> Tester;
  std::unique_ptr<QAbstractItemModelTester> ProxyTester;
};

TEST_F(XmlTreeModel, ShowsTheNodesButNotTheLayoutWithReadableNamesAndKinds) {
  Load(Sample);
  EXPECT_EQ(Rows(), "Xml=|= note |Itemlist=raw");
  EXPECT_EQ(Rows(At({2})), "Item=one|Item=|=raw");
  EXPECT_EQ(Rows(At({2, 1})), "Sub=|Sub=two");
  EXPECT_EQ(Model.columnCount(), 2);
  EXPECT_EQ(Model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Tag"));
  EXPECT_EQ(Model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
  // The editor starts from the name as written, not the readable one.
  EXPECT_EQ(At({2}).data(Qt::EditRole).toString(), QStringLiteral("itemList"));
  const std::pair<QModelIndex, TXmlNodeImage> images[] = {{At({0}), TXmlNodeImage::Declaration},
                                                          {At({1}), TXmlNodeImage::Comment},
                                                          {At({2}), TXmlNodeImage::Element},
                                                          {At({2, 2}), TXmlNodeImage::CData}};
  for (const auto& [index, image] : images) EXPECT_EQ(index.data(TXmlTreeModel::ImageRole).toInt(), int(image));
  EXPECT_FALSE(At({2}).siblingAtColumn(1).data(TXmlTreeModel::ImageRole).isValid());
  // Rows and nodes map both ways.
  const pugi::xml_node sub = Model.NodeOf(At({2, 1, 1}));
  EXPECT_STREQ(sub.child_value(), "two");
  EXPECT_EQ(Model.IndexOf(sub), At({2, 1, 1}));
  EXPECT_EQ(Model.IndexOf(sub, 1), At({2, 1, 1}).siblingAtColumn(1));
}

TEST_F(XmlTreeModel, RowsFollowTheCommandsAndUntouchedBranchesKeepTheirIndexes) {
  Load(Sample);
  const QPersistentModelIndex comment = At({1});
  const QPersistentModelIndex second = At({2, 1});
  const QPersistentModelIndex sub = At({2, 1, 1});
  const QPersistentModelIndex first = At({2, 0});

  // Below the second item: its rows change, the rest stays.
  ASSERT_EQ(Document.InsertSub(Model.NodeOf(second)), TXmlEdit::Done);
  EXPECT_EQ(Rows(second), "Element=|Sub=|Sub=two");
  EXPECT_FALSE(sub.isValid());  // the rows below were made again
  EXPECT_TRUE(first.isValid());
  EXPECT_EQ(Shown(first, 1), QStringLiteral("one"));
  EXPECT_EQ(Shown(comment, 1), QStringLiteral(" note "));

  // Deleting the first item takes its row; the comment keeps its own.
  ASSERT_EQ(Document.Delete(Model.NodeOf(first)), TXmlEdit::Done);
  EXPECT_EQ(Rows(At({2})), "Item=|=raw");
  EXPECT_FALSE(first.isValid());
  EXPECT_TRUE(comment.isValid());

  // Moving at the top level: the rows are made again in the new order.
  ASSERT_EQ(Document.Move(Model.NodeOf(At({2})), -1), TXmlEdit::Done);
  EXPECT_EQ(Rows(), "Xml=|Itemlist=raw|= note ");
  EXPECT_EQ(Model.rowCount(At({1})), 2);

  // A name or a value changes the row in place.
  const QPersistentModelIndex list = At({1});
  QSignalSpy changed(&Model, &QAbstractItemModel::dataChanged);
  ASSERT_EQ(Document.Rename(Model.NodeOf(list), QStringLiteral("things")), TXmlEdit::Done);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), QModelIndex(list));
  EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), list.sibling(list.row(), 1));
  EXPECT_EQ(Shown(list), QStringLiteral("Things"));

  // A new document: everything is made again.
  QSignalSpy reset(&Model, &QAbstractItemModel::modelReset);
  ASSERT_TRUE(Document.Load("<other/>"));
  EXPECT_EQ(reset.count(), 1);
  EXPECT_FALSE(list.isValid());
  EXPECT_EQ(Rows(), "Other=");
  Document.Clear();
  EXPECT_EQ(Model.rowCount(), 0);
}

TEST_F(XmlTreeModel, AnElementGivenItsFirstTextShowsItAsValueAndHasRowsAgain) {
  Load("<r><e/></r>");
  const QModelIndex e = At({0, 0});
  EXPECT_FALSE(Model.hasChildren(e));
  EXPECT_TRUE(Model.setData(e.siblingAtColumn(1), QStringLiteral("text")));
  const QModelIndex again = At({0, 0});
  EXPECT_EQ(Shown(again, 1), QStringLiteral("text"));
  EXPECT_TRUE(Model.hasChildren(again));
  EXPECT_EQ(Rows(again), "=text");
  EXPECT_EQ(RawXml(Document.Document()), QByteArray("<r><e>text</e></r>"));
}

TEST_F(XmlTreeModel, EditsGoToTheDocumentAndAnUnchangedTextChangesNothing) {
  Load(Sample);
  QSignalSpy changed(&Document, &TXmlDocument::Changed);
  const QModelIndex item = At({2, 0});
  EXPECT_FALSE(Model.setData(item, QStringLiteral("item")));  // the name as it is
  EXPECT_FALSE(Model.setData(item.siblingAtColumn(1), QStringLiteral("one")));
  EXPECT_FALSE(Model.setData(item, QStringLiteral("x"), Qt::DisplayRole));
  EXPECT_FALSE(Model.setData(At({1}), QStringLiteral("name")));  // a comment has none
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(Model.setData(item, QStringLiteral("entry")));
  EXPECT_TRUE(Model.setData(At({2, 0}).siblingAtColumn(1), QStringLiteral("a&nbsp;b < c")));
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(Shown(At({2, 0})), QStringLiteral("Entry"));
  EXPECT_EQ(Shown(At({2, 0}), 1), QStringLiteral("a&nbsp;b < c"));
  EXPECT_TRUE(RawXml(Document.Document()).contains("<entry>a&nbsp;b &lt; c</entry>"));
}

TEST_F(XmlTreeModel, LongValuesAreCutInTheCellButEditedWhole) {
  const QByteArray value(3000, 'v');
  Load("<r>" + value + "</r>");
  const QModelIndex r = At({0}).siblingAtColumn(1);
  const QString shown = r.data().toString();
  EXPECT_EQ(shown.size(), TXmlTreeModel::MaxShownValue + 1);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  EXPECT_EQ(r.data(Qt::EditRole).toString(), QString::fromLatin1(value));
}

TEST_F(XmlTreeModel, RowsStopAtTheDepthLimitAndTheLastSaysWhy) {
  constexpr int Depth = TXmlTreeModel::MaxTreeDepth + 5;
  QByteArray xml;
  for (int i = 0; i < Depth; ++i) xml += "<d>";
  for (int i = 0; i < Depth; ++i) xml += "</d>";
  Load(xml);
  QModelIndex index = Model.index(0, 0);
  int levels = 1;
  while (Model.hasChildren(index)) {
    ASSERT_EQ(Model.rowCount(index), 1);
    index = Model.index(0, 0, index);
    ++levels;
  }
  EXPECT_EQ(levels, TXmlTreeModel::MaxTreeDepth + 1);
  EXPECT_EQ(Model.rowCount(index), 0);
  EXPECT_FALSE(index.data(Qt::ToolTipRole).toString().isEmpty());
  EXPECT_TRUE(index.parent().data(Qt::ToolTipRole).toString().isEmpty());
  // Below the limit a node has no row, made or not.
  const pugi::xml_node deeper = Model.NodeOf(index).first_child();
  ASSERT_TRUE(deeper);
  EXPECT_FALSE(Model.IndexOf(deeper).isValid());
}

TEST_F(XmlTreeModel, AnEmptyOrFailedDocumentHasNoRows) {
  EXPECT_EQ(Model.rowCount(), 0);
  EXPECT_FALSE(Model.hasChildren());
  Load(Sample);
  EXPECT_EQ(Model.rowCount(), 3);
  EXPECT_FALSE(Document.Load("<broken"));
  EXPECT_EQ(Model.rowCount(), 0);
  EXPECT_FALSE(Model.IndexOf(pugi::xml_node()).isValid());
}

}  // namespace
