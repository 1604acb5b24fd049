#pragma once
// Reading an uploaded sync file (the body of an audit.htm post) into its parts:
// the header, one row per observation cell and the transaction register.
#include <QByteArray>
#include <QString>
#include <vector>

struct TReceivedObservation {
  QString Cell;            // "h:s"
  int Provider = 0;        // h, 1..40
  int Slot = 0;            // s, 1..4
  int HCP = 0;             // provider value of the HCP type
  int Letter = 0;
  bool BefPat = false, BefAsp = false, AftPat = false, AftBfl = false, AftTps = false;
  double TimerStart = 0, TimerEnd = 0;
  bool Rub = false, Wash = false, Missed = false;
  bool Gloves = false, Nails = false, Bracelets = false, Rings = false;
  double SessionStart = 0, LastModified = 0;
  QString Note;            // note lines joined with "\n"
  QString ScratchPad;
};

struct TReceivedTransaction {
  int Index = 0;
  int Page = 0;
  int Item = 0;
  int Action = 0;
  QString Setting;
  double Time = 0;
};

struct TReceivedAudit {
  bool HasHeader = false;  // a session without any complete observation has none
  QString OS, Version;
  qint32 AuditID = 0;
  QString Name, Comment;
  qint32 PCA = -1;
  qint32 ObserverID = 0;
  double Created = 0, Completed = 0, SyncTime = 0;
  QString PCAName, Facility;
  double Compliance = 0;
  int Pass = 0, Total = 0;
  QString ElapsedTime;
  double Latitude = 0, Longitude = 0;
  std::vector<TReceivedObservation> Observations;
  std::vector<TReceivedTransaction> Transactions;
};


// Reads a real number written with either "." or "," as decimal separator.
bool ParseSyncReal(const QString &text, double &value);

// What makes an upload the same audit, read cheaply from the raw bytes before
// any full parse. The audit is named by its session name, observer and start
// time ([Header] Name, ObserverID, Created, as written); the digest covers the
// whole body except the header values that only record when the file was
// converted (Completed, Sync Time, Elapsed Time), so a re-sent audit has the
// same digest, and another audit under the same name has another one.
struct TSyncFingerprint {
  bool HasHeader = false;
  QString Name, Observer, Created;
  QString Digest;  // SHA-256, hex
  // The audit's name: empty for a file without [Header].
  QString AuditKey() const;
  // The audit's name and its digest: equal for a repeat of the same upload.
  QString Identity() const;
};
TSyncFingerprint FingerprintSyncFile(const QByteArray &body);

// Parses body as a sync file. False, with the reason in *why, when it is not one:
// no [Header], [Data] or [Transaction] section (unless it is the empty sync file
// of a session without observations: no text, or only [HCP Types] and [Sync]),
// a header without a session name, or a row that does not have the sync file's shape.
bool ParseSyncFile(const QByteArray &body, TReceivedAudit &audit, QString *why = nullptr);
