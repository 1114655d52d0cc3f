#pragma once

#include "db/UFieldDataLink.h"
#include "viewers/UViewerDescriptor.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTabWidget>

#include <optional>

class TDBViewForm;

// Fills the tabs of a field edit window with the viewers of its field editor
// (ViewerDescriptors) and, each time a row is loaded, brings the tab to the
// front that suits the field. A viewer that cannot be made leaves its tab
// hidden and an empty entry, so entries keep matching tab positions and the
// window works with the viewers that exist.
class TDBViewFormSelector : public QObject {
  Q_OBJECT
public:
  // The viewers serving fields; none without (AddViewers then adds none).
  explicit TDBViewFormSelector(QObject* parent = nullptr) : TDBViewFormSelector(TViewerFields(), parent) {}
  TDBViewFormSelector(TViewerFields fields, QObject* parent);
  ~TDBViewFormSelector() override;

  void SetPageControl(QTabWidget* pageControl) { FPageControl = pageControl; }
  QTabWidget* PageControl() const { return FPageControl; }
  void SetDataLink(TFieldDataLink* link) { FDataLink = link; }
  TFieldDataLink* DataLink() const { return FDataLink; }

  // The tab used when no rule applies.
  virtual int GetDefaultIndex() const;
  // Creates every viewer tab, then makes tab 0 active.
  virtual void AddViewers();
  // Makes the suitable tab active, without the tab change handlers.
  virtual void SelectViewer();
  // Before another tab becomes active: the active viewer's own copy goes
  // into the field. False when the user went back to the edit: the tab
  // stays.
  virtual bool BeforeViewerChange();

  // A tab with the described viewer.
  void AddViewer(const TViewerDescriptor& descriptor);
  // The viewer of the active tab; null when its viewer could not be made.
  TDBViewForm* GetActiveViewer() const;
  // The first viewer of the class or derived from it; -1 when none.
  int IndexOfViewer(const QMetaObject& type) const;
  template <class T>
  T* FindViewer() const {
    return qobject_cast<T*>(Viewer(IndexOfViewer(T::staticMetaObject)));
  }
  // The tab of the viewer that answers the content; -1 when none.
  int IndexOfContent(TBlobViewerKind content) const;

  int ViewerCount() const { return int(FViewers.size()); }
  TDBViewForm* Viewer(int index) const;
  QString ViewerCaption(int index) const;

protected:
  void SetActiveIndex(int index);

private:
  struct TEntry {
    QString Caption;  // empty for a viewer that could not be made
    std::optional<TBlobViewerKind> Content;
    QPointer<TDBViewForm> Form;
  };
  TViewerFields FFields;
  QPointer<QTabWidget> FPageControl;
  QList<TEntry> FViewers;
  QPointer<TFieldDataLink> FDataLink;
};
