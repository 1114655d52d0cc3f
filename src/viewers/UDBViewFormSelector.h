#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QTabWidget>
class TDBViewForm;
#include "db/UFieldDataLink.h"

// Fills the tabs of a field edit window with viewers and, each time a row is
// loaded, brings the tab to the front that suits the field. Viewers are
// created by their registered name: one that cannot be created leaves its
// tab hidden and an empty entry, so entries keep matching tab positions and
// the window works with the viewers that exist.
class TDBViewFormSelector : public QObject {
  Q_OBJECT
public:
  explicit TDBViewFormSelector(QObject* parent = nullptr);
  ~TDBViewFormSelector() override;

  void SetPageControl(QTabWidget* pageControl) { FPageControl = pageControl; }
  QTabWidget* PageControl() const { return FPageControl; }
  void SetDataLink(TFieldDataLink* link) { FDataLink = link; }
  TFieldDataLink* DataLink() const { return FDataLink; }

  // The tab used when no rule applies.
  virtual int GetDefaultIndex() const;
  // Creates every viewer tab, then makes tab 0 active.
  virtual void AddViewers() = 0;
  // Makes the suitable tab active, without the tab change handlers.
  virtual void SelectViewer();
  // Before another tab becomes active: the active viewer's own copy goes
  // into the field. False when the user went back to the edit: the tab
  // stays.
  virtual bool BeforeViewerChange();

  // A tab with the viewer "<unit>.<class>"; imageIndex picks the tab icon.
  void AddViewer(int imageIndex, const QString& qualifiedName);
  // The viewer of the active tab; null when its viewer could not be made.
  TDBViewForm* GetActiveViewer() const;
  // The first viewer of the class (or derived from it), by class name.
  int IndexOfViewer(const QString& className) const;
  TDBViewForm* FindViewer(const QString& className) const;

  int ViewerCount() const { return int(FViewers.size()); }
  TDBViewForm* Viewer(int index) const;
  QString ViewerCaption(int index) const;

protected:
  void SetActiveIndex(int index);

private:
  struct TEntry {
    QString Caption;  // empty for a viewer that could not be made
    QString ClassName;
    QPointer<TDBViewForm> Form;
  };
  QPointer<QTabWidget> FPageControl;
  QList<TEntry> FViewers;
  QPointer<TFieldDataLink> FDataLink;
};
