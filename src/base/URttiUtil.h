#pragma once

#include "base/UException.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The class registry: database- and product-specific classes are created by
// a qualified name "<module>.<class>" (for example
// "UMsSqlDBHelper.TMsSqlDBHelper"), so the program is written against the
// abstract bases and the concrete class is chosen at run time.
//
// Registering a class is one line in its unit's .cpp file, naming the unit,
// the class and the bases it may be created as:
//
//   CORVALEN_REGISTER_CLASS(UMsSqlDBHelper, TMsSqlDBHelper, TDBHelper)
//   CORVALEN_REGISTER_COMPONENT(UPanel, TPanel, QObject)
//
// A plain class is constructed with no argument; a component (a QObject
// class) with its owner, which the program always passes as none (nullptr).
// Creating one:
//
//   auto helper = TRttiUtil::CreateObject<TDBHelper>(
//       "UMsSqlDBHelper.TMsSqlDBHelper", "TDBHelper");
//
// An unknown name logs "Can not find class type: <name>" on "Global" at
// error level and raises it; a class not registered with the requested base
// raises "Cast Error: TObject to TDBHelper, Real type: TMsSqlDBDictionary"
// ("TComponent" for components).
//
// The registry is filled during static initialisation (the macro) and is
// read-only afterwards. corvalen_core is linked whole into the program and
// the tests, so a registration line in any core unit takes effect even when
// nothing refers to that unit directly.
class TRttiUtil {
public:
  enum class TConstruction { Plain, Component };

  struct TBaseCast {
    QString BaseName;
    void* (*Cast)(void* object);  // object as the class -> object as that base
  };

  struct TClassEntry {
    QString QualifiedName;
    QString ClassName;
    TConstruction Construction = TConstruction::Plain;
    void* (*Create)() = nullptr;       // a new object, as the class
    void (*Destroy)(void*) = nullptr;  // destroys an object made by Create
    std::vector<TBaseCast> Bases;      // the class itself comes first
  };

  // Returns false (and changes nothing) when the name is taken already.
  static bool RegisterEntry(TClassEntry entry);

  template <class C, class... TBases>
  static bool RegisterClass(const QString& moduleName, const QString& className, const QString& baseNames,
                            TConstruction construction = TConstruction::Plain);

  static bool IsRegistered(const QString& qualifiedName);
  static QStringList RegisteredNames();

  // The entry for the name; logs and raises "Can not find class type: ...".
  static const TClassEntry& Find(const QString& qualifiedName);

  // Constructs the named class and returns it as T, the role's base class
  // named baseName. The caller owns the result; T needs a virtual destructor.
  template <class T>
  static std::unique_ptr<T> CreateObject(const QString& qualifiedName, const QString& baseName) {
    return std::unique_ptr<T>(static_cast<T*>(CreateAs(qualifiedName, baseName, TConstruction::Plain)));
  }
  template <class T>
  static std::unique_ptr<T> CreateComponent(const QString& qualifiedName, const QString& baseName) {
    return std::unique_ptr<T>(static_cast<T*>(CreateAs(qualifiedName, baseName, TConstruction::Component)));
  }

  // Untyped core of the wrappers: the new object as baseName, or an error.
  static void* CreateAs(const QString& qualifiedName, const QString& baseName, TConstruction requested);

private:
  template <class C, class B>
  static void* CastTo(void* object) {
    return static_cast<B*>(static_cast<C*>(object));
  }
};

template <class C, class... TBases>
bool TRttiUtil::RegisterClass(const QString& moduleName, const QString& className, const QString& baseNames,
                              TConstruction construction) {
  TClassEntry entry;
  entry.QualifiedName = moduleName + QLatin1Char('.') + className;
  entry.ClassName = className;
  entry.Construction = construction;
  if (construction == TConstruction::Component) {
    if constexpr (std::is_constructible_v<C, std::nullptr_t>)
      entry.Create = [] { return static_cast<void*>(new C(nullptr)); };
  } else {
    if constexpr (std::is_default_constructible_v<C>) entry.Create = [] { return static_cast<void*>(new C()); };
  }
  entry.Destroy = [](void* object) { delete static_cast<C*>(object); };
  entry.Bases.push_back({className, &CastTo<C, C>});
  QStringList names = baseNames.split(QLatin1Char(','), Qt::SkipEmptyParts);
  void* (*casts[])(void*) = {&CastTo<C, TBases>..., nullptr};
  for (qsizetype i = 0; i < names.size() && i < qsizetype(sizeof...(TBases)); ++i)
    entry.Bases.push_back({names[i].trimmed(), casts[i]});
  return RegisterEntry(std::move(entry));
}

#define CORVALEN_RTTI_JOIN2(a, b) a##b
#define CORVALEN_RTTI_JOIN(a, b) CORVALEN_RTTI_JOIN2(a, b)

// CORVALEN_REGISTER_CLASS(Module, Class, Base1, Base2, ...): at namespace
// scope in the class's .cpp file.
#define CORVALEN_REGISTER_CLASS(Module, Class, ...)                                                               \
  [[maybe_unused]] static const bool CORVALEN_RTTI_JOIN(CorvalenRegistered_, __COUNTER__) =                       \
      TRttiUtil::RegisterClass<Class __VA_OPT__(, ) __VA_ARGS__>(QStringLiteral(#Module), QStringLiteral(#Class), \
                                                                 QStringLiteral(#__VA_ARGS__))

#define CORVALEN_REGISTER_COMPONENT(Module, Class, ...)                                                           \
  [[maybe_unused]] static const bool CORVALEN_RTTI_JOIN(CorvalenRegistered_, __COUNTER__) =                       \
      TRttiUtil::RegisterClass<Class __VA_OPT__(, ) __VA_ARGS__>(QStringLiteral(#Module), QStringLiteral(#Class), \
                                                                 QStringLiteral(#__VA_ARGS__),                    \
                                                                 TRttiUtil::TConstruction::Component)
