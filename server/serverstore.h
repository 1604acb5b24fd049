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
  // Uploads of one audit (same session name, observer and start time) with
  // different contents are all kept: this is version Version of Versions.
  int Version = 1;
  int Versions = 1;
  // Sent by a signed-in auditor who may not audit for others, under another observer.
  bool ObserverMismatch = false;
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
  // Changes whenever the configuration may have changed since the last look:
  // written through this object, or anything committed by another process.
  std::pair<qint64, qint64> ChangeStamp();
  qint32 Corporation();
  // Observations received per unit ID: the sum of the audits' totals, each audit
  // (all its versions) counted once, with its newest version.
  QMap<qint32, qint64> ReceivedByUnit();

  // ---- audits ----
  // Whether an upload with this identity (TSyncFingerprint::Identity) is stored:
  // a repeat, answered without parsing it again.
  bool HasUpload(const QString &identity);
  // Stores a parsed upload with its raw bytes and returns its version (1 for the
  // first upload of an audit, 2 ... for other contents under the same audit);
  // 0 when the same upload is stored already, in which case nothing is written.
  int StoreUpload(const TReceivedAudit &audit, const TSyncFingerprint &fingerprint, const QByteArray &raw,
                  const QString &submittedBy, bool observerMismatch);
  // The same, fingerprinting raw itself; false for a repeat.
  bool StoreAudit(const TReceivedAudit &audit, const QByteArray &raw, const QString &submittedBy);
  // Every stored upload, without its raw bytes (AuditRaw has them).
  std::vector<TStoredAudit> Audits();
  QByteArray AuditRaw(qint64 row);
  std::vector<TReceivedObservation> AuditObservations(qint64 row);
  std::vector<TReceivedTransaction> AuditTransactions(qint64 row);

  // ---- device sign-in ----
  // A new request (its texts cut to kReportTextLength); requests that ended
  // unapproved more than a day ago are forgotten on the way.
  TDeviceRequest CreateDeviceRequest(const QString &name, const QString &mac, const QString &type,
                                     const QString &remote, qint64 lifetimeSeconds);
  // Requests from one address still waiting for a decision.
  int PendingRequestsFrom(const QString &remote);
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
  // Keeps a device's report: every text cut to a fixed length, and per device
  // (named by its device name, any case) only the latest reports; the oldest
  // reports of all go when there are more than the total limit.
  void RecordReport(const TDeviceReport &report, const QString &query);
  std::vector<TDeviceReport> LatestReports();  // the latest report of each device
  std::vector<TDeviceReport> DeviceReports(const QString &device);  // its kept reports, newest first
  void SetReportLimits(int perDevice, int total);
  static constexpr int kReportTextLength = 128;  // characters of each reported value
  static constexpr int kReportQueryLength = 1024;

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
  qint64 fConfigurationWrites = 0;
  int fReportsPerDevice = 20;
  int fReportsTotal = 5000;
  void CreateSchema(TStoreOpening opening);
  void Migrate();
  void MigrateAudits();
  void CountReceived();
  TIssuedTokens IssueTokens(qint32 deviceID);
};
