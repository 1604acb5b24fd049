#pragma once
// The catalog classes and small records loaded from pelmo.ini.
#include <QString>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>
#include "foundation/pelmoenums.h"

struct TAccountRec {
  QString HostName;
  TSyncMethod SyncMethod = smorvanta;
  TDeviceType AuditDeviceType = dtDesktop;
};

struct TPositionRec {
  double Latitude = 0;
  double Longitude = 0;
  bool Fix = false;
};

struct TCustomLabels {
  bool ShowMissed = true;
  bool ShowRub = true;
  bool ShowWash = true;
  QString LabelMissed = QStringLiteral("Missed");
  QString LabelRub = QStringLiteral("Rub");
  QString LabelWash = QStringLiteral("Wash");
};

struct TOptions {
  bool AllowDelete = false;
  bool AllowRestore = false;
  qint32 AuditsTokeep = 0;
};

class TPCAObj {
public:
  QString Name() const { return FName; }
  void SetName(const QString &v) { FName = v; }
  qint32 ID() const { return FID; }
  void SetID(qint32 v) { FID = v; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool v) { FSelected = v; }
  qint32 Observed() const { return FObserved; }
  void SetObserved(qint32 v) { FObserved = v; }
  qint32 Goal() const { return FGoal; }
  void SetGoal(qint32 v) { FGoal = v; }

private:
  QString FName;
  qint32 FID = 0;
  bool FSelected = false;
  qint32 FObserved = 0;
  qint32 FGoal = 0;
};

class TFacilityObj {
public:
  QString Name() const { return FName; }
  void SetName(const QString &v) { FName = v; }
  qint32 ID() const { return FID; }
  void SetID(qint32 v) { FID = v; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool v) { FSelected = v; }
  TPositionRec Position() const { return FPosition; }
  void SetPosition(const TPositionRec &v) { FPosition = v; }

  int PCACount() const { return static_cast<int>(PCAList.size()); }
  void Add(std::unique_ptr<TPCAObj> PCAObj) { PCAList.push_back(std::move(PCAObj)); }
  TPCAObj *GetPCAByIndex(int Index) const;  // nullptr outside 0..count-1
  TPCAObj *GetPCAbyID(qint32 ID) const;     // first unit with that ID

  std::vector<std::unique_ptr<TPCAObj>> PCAList;

private:
  QString FName;
  qint32 FID = 0;
  bool FSelected = false;
  TPositionRec FPosition;
};

class THCPTypeObj {
public:
  QString HCPName() const { return FHCPName; }
  void SetHCPName(const QString &v) { FHCPName = v; }
  qint32 ProviderIndex() const { return FProviderIndex; }
  void SetProviderIndex(qint32 v) { FProviderIndex = v; }
  qint32 ID() const { return FID; }
  void SetID(qint32 v) { FID = v; }
  QString Description() const { return FDescription; }
  void SetDescription(const QString &v) { FDescription = v; }
  qint32 FTE() const { return FFTE; }
  void SetFTE(qint32 v) { FFTE = v; }
  TProviderType ProviderType() const { return FProviderType; }
  void SetProviderType(TProviderType v) { FProviderType = v; }
  bool Active() const { return FActive; }
  void SetActive(bool v) { FActive = v; }
  QString Color() const { return FColor; }
  void SetColor(const QString &v) { FColor = v; }

private:
  QString FHCPName;
  qint32 FProviderIndex = 0;
  qint32 FID = -1;
  QString FDescription;
  qint32 FFTE = 0;
  TProviderType FProviderType = ptStandard;
  bool FActive = false;
  QString FColor;
};

class TObserverObj {
public:
  QString Name() const { return FName; }
  void SetName(const QString &v) { FName = v; }
  qint32 ID() const { return FID; }
  void SetID(qint32 v) { FID = v; }
  QString Email() const { return FEmail; }
  void SetEmail(const QString &v) { FEmail = v; }
  QString FullName() const { return FFullName; }
  void SetFullName(const QString &v) { FFullName = v; }
  QString Password() const { return FPassword; }
  void SetPassword(const QString &v) { FPassword = v; }
  bool AuditForOthers() const { return FAuditForOthers; }
  void SetAuditForOthers(bool v) { FAuditForOthers = v; }

private:
  QString FName;
  qint32 FID = 0;
  QString FEmail;
  QString FFullName;
  QString FPassword;
  bool FAuditForOthers = false;
};

class TMomentObj {
public:
  QString Abbreviation() const { return FAbbreviation; }
  void SetAbbreviation(const QString &v) { FAbbreviation = v; }
  qint32 Number() const { return FNumber; }
  void SetNumber(qint32 v) { FNumber = v; }
  QString FullName() const { return FFullName; }
  void SetFullName(const QString &v) { FFullName = v; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  qint32 ID() const { return FID; }
  void SetID(qint32 v) { FID = v; }

private:
  QString FAbbreviation;
  qint32 FNumber = 0;
  QString FFullName;
  bool FVisible = false;
  qint32 FID = 0;
};

class TIndicatorActions {
public:
  QString Name() const { return FName; }
  void SetName(const QString &v) { FName = v; }
  bool M1() const { return FM1; }
  void SetM1(bool v) { FM1 = v; }
  bool M2() const { return FM2; }
  void SetM2(bool v) { FM2 = v; }
  bool M3() const { return FM3; }
  void SetM3(bool v) { FM3 = v; }
  bool M4() const { return FM4; }
  void SetM4(bool v) { FM4 = v; }
  bool M5() const { return FM5; }
  void SetM5(bool v) { FM5 = v; }
  // Mn for moment number n (1..5); false outside.
  bool AppliesToMoment(int n) const;
  qint32 ID() const { return FID; }
  void SetID(qint32 v) { FID = v; }
  bool Active() const { return FActive; }
  void SetActive(bool v) { FActive = v; }

private:
  QString FName;
  bool FM1 = false, FM2 = false, FM3 = false, FM4 = false, FM5 = false;
  qint32 FID = 0;
  bool FActive = false;
};

class TObservationNote {
public:
  qint32 ID() const { return FID; }
  void SetID(qint32 v) { FID = v; }
  QString Note() const { return fNote; }
  void SetNote(const QString &v) { fNote = v; }

private:
  qint32 FID = 0;
  QString fNote;
};

// The HCP type catalog starts with a placeholder, "Select an HCP ..." (ID 0,
// provider index 0), that stands for "no type chosen" and is never a real type.
QString HCPPlaceholderName();
// True for the placeholder (ID 0 or below, or its name in any letter case) and for no type at all.
bool IsHCPPlaceholder(const THCPTypeObj *type);

template <typename T>
using TObjectList = std::vector<std::unique_ptr<T>>;

// A catalog of a session object as its readers hand it out: the object's lock
// is held for as long as the view lives, so no other thread can reload or
// change the entries while they are read. Keep a view for one loop or lookup;
// never keep it (or a pointer taken from it) across waiting for another thread.
template <typename T>
class TLockedList {
public:
  TLockedList(std::recursive_mutex &lock, const TObjectList<T> &list) : fLock(lock), fList(&list) {}
  auto begin() const { return fList->begin(); }
  auto end() const { return fList->end(); }
  std::size_t size() const { return fList->size(); }
  bool empty() const { return fList->empty(); }
  const std::unique_ptr<T> &operator[](std::size_t i) const { return (*fList)[i]; }
  const std::unique_ptr<T> &at(std::size_t i) const { return fList->at(i); }
  const std::unique_ptr<T> &front() const { return fList->front(); }
  const std::unique_ptr<T> &back() const { return fList->back(); }

private:
  std::unique_lock<std::recursive_mutex> fLock;
  const TObjectList<T> *fList;
};

// One entry of a list kept by value, handed out like a pointer to it.
template <typename T>
class TItemRef {
public:
  explicit TItemRef(const T *p) : fP(p) {}
  const T &operator*() const { return *fP; }
  const T *operator->() const { return fP; }
  const T *get() const { return fP; }
  explicit operator bool() const { return fP != nullptr; }

private:
  const T *fP;
};

// TLockedList for a list whose entries are kept by value (the session's
// register): the same lock, the entries handed out as TItemRef.
template <typename T>
class TLockedValueList {
public:
  class Iterator {
  public:
    explicit Iterator(const T *p) : fP(p) {}
    TItemRef<T> operator*() const { return TItemRef<T>(fP); }
    Iterator &operator++()
    {
      ++fP;
      return *this;
    }
    bool operator==(const Iterator &o) const { return fP == o.fP; }
    bool operator!=(const Iterator &o) const { return fP != o.fP; }

  private:
    const T *fP;
  };

  TLockedValueList(std::recursive_mutex &lock, const std::vector<T> &list) : fLock(lock), fList(&list) {}
  Iterator begin() const { return Iterator(fList->data()); }
  Iterator end() const { return Iterator(fList->data() + fList->size()); }
  std::size_t size() const { return fList->size(); }
  bool empty() const { return fList->empty(); }
  TItemRef<T> operator[](std::size_t i) const { return TItemRef<T>(&(*fList)[i]); }
  TItemRef<T> at(std::size_t i) const { return TItemRef<T>(&fList->at(i)); }
  TItemRef<T> front() const { return TItemRef<T>(&fList->front()); }
  TItemRef<T> back() const { return TItemRef<T>(&fList->back()); }

private:
  std::unique_lock<std::recursive_mutex> fLock;
  const std::vector<T> *fList;
};
