#pragma once
// The server's data folder: one SQLite database holding the organisation's
// configuration, the received audits (raw and parsed), the device sign-ins
// with their tokens (kept only as SHA-256 digests) and the device reports.
// One object is safe to use from several threads; several processes (the
// running server and an administration command) may open the same folder.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>
#include "server/syncfileparser.h"

struct sqlite3;

class TServerStoreError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TStoredAudit {
  qint64 Row = 0;
  QString Received;  // UTC, ISO 8601
  QString SubmittedBy;
  QString Name;
  qint32 ObserverID = 0;
  qint32 PCA = -1;
  QString PCAName, Facility;
  double Compliance = 0;
  int Pass = 0, Total = 0;
  int Observations = 0;
  int Transactions = 0;
  QByteArray Raw;
};

enum class TDeviceState { Pending, Approved, Active, Denied, Expired, Revoked };
QString DeviceStateName(TDeviceState s);

struct TDeviceRequest {
  qint32 DeviceID = 0;    // the number the device polls with
  QString Code;           // "XXXX-XXXX"
  QString DeviceName, DeviceMAC, DeviceType;
  TDeviceState State = TDeviceState::Pending;
  qint64 Requested = 0;   // seconds since the epoch, UTC
  qint64 Expires = 0;
  qint64 Decided = 0;
  QString Remote;
};

struct TDeviceReport {
  QString Received;  // UTC, ISO 8601
  QString Page;      // "ruvostate" or "sync"
  QString Remote;
  QString Device, Mac, UserName, Version, OS, PublicIP, Corporation;
  int Audits = 0;
};

struct TIssuedTokens {
  QString AccessToken;
  QString RefreshToken;
};

// How a store is opened: an existing organisation only (administration
// commands), or created when the folder holds none yet, empty or with the
// demo organisation (the server).
enum class TStoreOpening { Existing, CreateEmpty, CreateDemo };

class TServerStore {
public:
  // Opens DIR/pelmo-server.sqlite. With Existing, a folder without that database
  // is refused (nothing is created); otherwise a new database is created, empty
  // or holding the demo organisation. Raises TServerStoreError when the folder
  // or database cannot be used.
  explicit TServerStore(const QString &dataDir, TStoreOpening opening = TStoreOpening::Existing);
  ~TServerStore();
  TServerStore(const TServerStore &) = delete;
  TServerStore &operator=(const TServerStore &) = delete;

  QString DatabasePath() const { return fPath; }
  bool WasCreated() const { return fCreated; }

  // ---- the organisation ----
  QString Configuration();
  void ReplaceConfiguration(const QString &configuration);
  qint32 Corporation();
  // Observations received per unit ID (sum of the audits' totals).
  QMap<qint32, qint64> ReceivedByUnit();

  // ---- audits ----
  // Stores a parsed upload with its raw bytes. False when the same audit (same
  // session name and observer; for a header-less file the same bytes) is
  // stored already, in which case nothing is written.
  bool StoreAudit(const TReceivedAudit &audit, const QByteArray &raw, const QString &submittedBy);
  std::vector<TStoredAudit> Audits();
  std::vector<TReceivedObservation> AuditObservations(qint64 row);
  std::vector<TReceivedTransaction> AuditTransactions(qint64 row);

  // ---- device sign-in ----
  TDeviceRequest CreateDeviceRequest(const QString &name, const QString &mac, const QString &type,
                                     const QString &remote, qint64 lifetimeSeconds);
  std::optional<TDeviceRequest> DeviceRequest(qint32 deviceID);
  std::optional<TDeviceRequest> DeviceRequestByCode(const QString &code);
  std::vector<TDeviceRequest> DeviceRequests();
  // State changes; each returns false when the request is not in a state that allows it.
  bool Approve(qint32 deviceID);
  bool Deny(qint32 deviceID);
  bool Revoke(qint32 deviceID);  // also forgets the device's tokens
  // A pending request past its lifetime becomes expired; returns the current state.
  TDeviceState Refresh(qint32 deviceID);
  // Issues the first token pair of an approved request (which becomes active).
  std::optional<TIssuedTokens> DeliverTokens(qint32 deviceID);
  // Replaces the device's tokens after checking its refresh token.
  std::optional<std::pair<qint32, TIssuedTokens>> RefreshTokens(const QString &refreshToken);
  // The active device an access token belongs to.
  std::optional<qint32> DeviceForAccessToken(const QString &accessToken);

  // ---- reports ----
  void RecordReport(const TDeviceReport &report, const QString &query);
  std::vector<TDeviceReport> LatestReports();  // the latest report of each device

  static QString NormaliseCode(const QString &code);  // upper case, letters and digits only

  // Runs fn(sqlite3 *) under the store's lock: for the administration code that
  // keeps its own queries (backup, reports, the administrator password).
  template <typename F>
  auto WithDatabase(F &&fn)
  {
    std::lock_guard lock(fMutex);
    return fn(fDb);
  }

private:
  sqlite3 *fDb = nullptr;
  std::recursive_mutex fMutex;
  QString fPath;
  bool fCreated = false;
  void Exec(const char *sql);
  void CreateSchema(TStoreOpening opening);
  TIssuedTokens IssueTokens(qint32 deviceID);
};
