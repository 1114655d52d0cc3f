/*
 * Wraps a create-table dialog that it owns. The setters supply a dictionary, a helper and a
 * creator, and Run pushes them into the dialog, builds a field list, runs the dialog modally and
 * reports whether a table was created. SetHelper and SetCreator must come before Run, because Run
 * dereferences the helper and, when there are no field types, the creator.
 */
#include "workspace/UCreateTableCommand.h"

#include "db/UTableCreateHelper.h"
#include "db/UTableCreator.h"
#include "workspace/UCreateTableDlg.h"

TCreateTableCommand::TCreateTableCommand(QWidget* parent) : FDialog(std::make_unique<TCreateTableDlg>(parent)) {}

TCreateTableCommand::~TCreateTableCommand() = default;

void TCreateTableCommand::SetCreator(TTableCreator* creator) {
  FCreator = creator;
  // The dialog needs the creator for its types, its SQL and its name cleaning.
  FDialog->SetCreator(creator);
}

bool TCreateTableCommand::Run() {
  FDialog->SetDictionary(FDictionary);
  FDialog->SetTableName(FHelper->TableName);
  // The list is rebuilt on every Run.
  FFieldList.Clear();
  if (!FHelper->FieldTypes.IsEmpty()) {
    // When the helper has field types they are copied whole and FieldNames is not used.
    FFieldList = FHelper->FieldTypes;
  } else {
    // Bare names get the default type; a missing name its position, a
    // repeated one the first free number from 2.
    for (qsizetype i = 0; i < FHelper->FieldNames.size(); ++i) {
      QString name = FHelper->FieldNames[i];
      if (name.isEmpty()) name = QStringLiteral("Field_") + QString::number(i);
      // Example: the names "id", "", "id", "id" become "id", "Field_1", "id_2" and "id_3". The
      // last one tries "id_2" first, finds it taken and moves on to 3.
      if (FFieldList.IndexOfName(name) >= 0) {
        int n = 2;
        while (FFieldList.IndexOfName(name + QLatin1Char('_') + QString::number(n)) >= 0) ++n;
        name += QLatin1Char('_') + QString::number(n);
      }
      FFieldList.SetValue(name, FCreator->DefaultFieldType());
    }
  }
  // The dialog keeps a pointer to this member, which lives as long as the command that owns the
  // dialog.
  FDialog->SetFieldList(&FFieldList);
  FDialog->FillFromFieldList();
  FDialog->exec();
  return FDialog->Created();
}

QString TCreateTableCommand::GetTableName() const { return FDialog->GetTableName(); }
