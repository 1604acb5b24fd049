/*
 * Implements the built-in administration commands devices, approve, deny, revoke, audits and
 * import-config, and routes every command name to its code. RunAdminCommand first asks
 * FindAdminCommand for a command kept in another file, switching to the CSV listing for "audits
 * --csv". Otherwise it checks the argument count and calls the matching local function. Every path
 * catches std::exception and turns it into one Err line and exit code 1. The local functions read
 * through TServerStore, write lines through TAdminOutput's Out and Err, and return 0 when done, 1
 * when refused and 2 for usage.
 */
#include "server/admincommands.h"

#include <QDateTime>
#include <QFile>
#include "foundation/inifile.h"
#include "server/admincli.h"
#include "server/admincommandtable.h"
#include "server/orgconfig.h"
#include "server/serverstore.h"

namespace {

// Zero or negative seconds mean no time and give "-"; otherwise the result is ISO 8601 in UTC, so
// 86400 gives "1970-01-02T00:00:00Z".
QString Utc(qint64 secs)
{
  return secs > 0 ? QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate) : QStringLiteral("-");
}

// A longer text keeps width-1 characters plus an ellipsis, so the result is exactly width long: a
// 45-character name cut to 40 becomes 39 characters and "…". Lengths are counted in UTF-16 code
// units.
QString Cut(const QString &s, int width)
{
  return s.size() > width ? s.left(width - 1) + QChar(0x2026) : s;
}

// Reports a miss on Err itself, so callers only need to return 1 on an empty result.
std::optional<TDeviceRequest> FindByCode(TServerStore &store, const QString &code, const TAdminOutput &out)
{
  const auto r = store.DeviceRequestByCode(code);
  if (!r)
    out.Err(QStringLiteral("pelmo-server: no device request with code %1").arg(code));
  return r;
}

// Prints two separate sections: every device request, then the latest report of each device. An
// empty section shows "(none)", and the function always returns 0.
int Devices(TServerStore &store, const TAdminOutput &out)
{
  const std::vector<TDeviceRequest> requests = store.DeviceRequests();
  out.Out(QStringLiteral("Device sign-ins:"));
  if (requests.empty()) {
    out.Out(QStringLiteral("  (none)"));
  } else {
    // The two leading spaces on the first header cell and on each first cell indent the table
    // under its title, because PrintTable sizes columns from the cell text itself.
    QList<QStringList> rows{{QStringLiteral("  DEVICE"), QStringLiteral("CODE"), QStringLiteral("STATE"),
                             QStringLiteral("NAME"), QStringLiteral("ID"), QStringLiteral("TYPE"),
                             QStringLiteral("REQUESTED (UTC)"), QStringLiteral("FROM")}};
    for (const TDeviceRequest &r : requests)
      rows << QStringList{QStringLiteral("  ") + QString::number(r.DeviceID), r.Code, DeviceStateName(r.State),
                          Cut(r.DeviceName, 40), Cut(r.DeviceMAC, 30), r.DeviceType, Utc(r.Requested), r.Remote};
    PrintTable(out, rows);
  }
  const std::vector<TDeviceReport> reports = store.LatestReports();
  out.Out(QString());
  out.Out(QStringLiteral("Reporting devices (latest report of each):"));
  if (reports.empty()) {
    out.Out(QStringLiteral("  (none)"));
    return 0;
  }
  QList<QStringList> rows{{QStringLiteral("  DEVICE"), QStringLiteral("USER"), QStringLiteral("WAITING"),
                           QStringLiteral("VERSION"), QStringLiteral("PAGE"), QStringLiteral("RECEIVED (UTC)"),
                           QStringLiteral("FROM")}};
  for (const TDeviceReport &r : reports)
    rows << QStringList{QStringLiteral("  ") + Cut(r.Device, 40), r.UserName, QString::number(r.Audits),
                        r.Version, r.Page, r.Received, r.Remote};
  PrintTable(out, rows);
  return 0;
}

// The command name chooses Approve or Deny. A false result from the store is read as the request
// no longer being pending.
int Decide(TServerStore &store, const QString &name, const QString &code, const TAdminOutput &out)
{
  const auto r = FindByCode(store, code, out);
  if (!r)
    return 1;
  const bool approve = name == QLatin1String("approve");
  const bool done = approve ? store.Approve(r->DeviceID) : store.Deny(r->DeviceID);
  if (!done) {
    // The request is read again after the failed change, because r holds the state from before the
    // attempt. A request that has vanished in the meantime is reported as expired.
    const auto now = store.DeviceRequest(r->DeviceID);
    out.Err(QStringLiteral("pelmo-server: the request with code %1 is %2, not pending")
                .arg(r->Code, DeviceStateName(now ? now->State : TDeviceState::Expired)));
    return 1;
  }
  out.Out(QStringLiteral("%1 device %2 (%3), code %4")
              .arg(approve ? QStringLiteral("Approved") : QStringLiteral("Denied"))
              .arg(r->DeviceID)
              .arg(r->DeviceName, r->Code));
  return 0;
}

// Accepts a device ID or a request code. Text that does not parse as an integer, such as "AB12",
// is looked up as a code. A code made only of digits is therefore read as an ID.
int Revoke(TServerStore &store, const QString &device, const TAdminOutput &out)
{
  bool ok = false;
  qint32 id = device.toInt(&ok);
  if (!ok) {  // a code names the device too
    const auto r = FindByCode(store, device, out);
    if (!r)
      return 1;
    id = r->DeviceID;
  }
  const auto r = store.DeviceRequest(id);
  if (!r) {
    out.Err(QStringLiteral("pelmo-server: no device %1").arg(device));
    return 1;
  }
  // The store refuses every state except approved. The message names the state read just before
  // the attempt.
  if (!store.Revoke(id)) {
    out.Err(QStringLiteral("pelmo-server: device %1 is %2; only an approved device can be revoked")
                .arg(id)
                .arg(DeviceStateName(r->State)));
    return 1;
  }
  out.Out(QStringLiteral("Revoked device %1 (%2); its tokens no longer work").arg(id).arg(r->DeviceName));
  return 0;
}

// Observer IDs are matched against the auditors in the current configuration. An observer whose ID
// is no longer configured shows only its number.
int Audits(TServerStore &store, const TAdminOutput &out)
{
  const std::vector<TStoredAudit> audits = store.Audits();
  if (audits.empty()) {
    out.Out(QStringLiteral("No audits received."));
    return 0;
  }
  const QString config = store.Configuration();
  QMap<qint32, QString> observers;
  for (const TAuditorCredential &a : ConfiguredAuditors(config))
    observers.insert(a.ID, a.UserName);
  QList<QStringList> rows{{QStringLiteral("#"), QStringLiteral("SESSION"), QStringLiteral("OBSERVER"),
                           QStringLiteral("FACILITY / UNIT"), QStringLiteral("COMPLIANCE"), QStringLiteral("PASS/TOTAL"),
                           QStringLiteral("CELLS"), QStringLiteral("RECEIVED (UTC)"), QStringLiteral("FROM"),
                           QStringLiteral("NOTE")}};
  for (const TStoredAudit &a : audits) {
    const QString observer = QString::number(a.ObserverID) +
                             (observers.contains(a.ObserverID) ? QStringLiteral(" ") + observers.value(a.ObserverID)
                                                               : QString());
    // "-" appears only when both facility and unit are empty. If just one is empty, the slash
    // still shows, as in "North / ".
    const QString where = a.Facility.isEmpty() && a.PCAName.isEmpty()
                              ? QStringLiteral("-")
                              : a.Facility + QStringLiteral(" / ") + a.PCAName;
    // Compliance is shown with one decimal, so 87.5 gives "87.5 %". An audit with Total 0 shows
    // "---" instead of a percentage.
    const QString compliance =
        a.Total > 0 ? QString::number(a.Compliance, 'f', 1) + QStringLiteral(" %") : QStringLiteral("---");
    QStringList notes;
    // Notes are joined with "; ", giving for example "version 2 of 3; observer is not the sender".
    if (a.Versions > 1)
      notes << QStringLiteral("version %1 of %2").arg(a.Version).arg(a.Versions);
    if (a.ObserverMismatch)
      notes << QStringLiteral("observer is not the sender");
    rows << QStringList{QString::number(a.Row), a.Name.isEmpty() ? QStringLiteral("(no header)") : a.Name, observer,
                        Cut(where, 50), compliance, QStringLiteral("%1/%2").arg(a.Pass).arg(a.Total),
                        QString::number(a.Observations), a.Received, a.SubmittedBy, notes.join(QStringLiteral("; "))};
  }
  PrintTable(out, rows);
  return 0;
}

// What replacing one configuration with another changes, one line per
// section added or removed and per key added, removed or changed. Password
// hashes are never shown, only that they change.
QStringList ConfigurationChanges(const QString &before, const QString &after)
{
  TIniDocument a, b;
  a.SetText(before);
  b.SetText(after);
  // Sections come in the old text's order, followed by sections found only in the new text, so
  // each section is visited once.
  QStringList sections = a.ReadSections();
  for (const QString &sec : b.ReadSections())
    if (!a.SectionExists(sec))
      sections << sec;
  QStringList lines;
  for (const QString &sec : sections) {
    const bool inA = a.SectionExists(sec), inB = b.SectionExists(sec);
    // A section present on one side only gives a single line with its key count, such as "+
    // [Auditors] (3 keys)", and no per-key lines.
    if (!inA || !inB) {
      lines << QStringLiteral("%1 [%2] (%3 keys)").arg(inB ? QStringLiteral("+") : QStringLiteral("-"), sec)
                   .arg((inB ? b : a).ReadSection(sec).size());
      continue;
    }
    // Keys follow the same rule: the old order first, then keys that exist only in the new text.
    QStringList keys = a.ReadSection(sec);
    for (const QString &k : b.ReadSection(sec))
      if (!a.ValueExists(sec, k))
        keys << k;
    for (const QString &k : keys) {
      const bool kA = a.ValueExists(sec, k), kB = b.ValueExists(sec, k);
      // A missing key reads as empty, so the existence flags are needed: a key that goes from
      // missing to empty still counts as a change.
      const QString va = a.ReadString(sec, k, QString()), vb = b.ReadString(sec, k, QString());
      if (kA && kB && va == vb)
        continue;
      // A key named Password, in any letter case and in any section, has its value masked.
      const bool secret = k.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
      if (!kA)
        lines << QStringLiteral("+ [%1] %2=%3").arg(sec, k, secret ? QStringLiteral("(a password hash)") : vb);
      else if (!kB)
        lines << QStringLiteral("- [%1] %2").arg(sec, k);
      else
        lines << (secret ? QStringLiteral("~ [%1] %2 changes").arg(sec, k)
                         : QStringLiteral("~ [%1] %2: %3 -> %4").arg(sec, k, va, vb));
    }
  }
  return lines;
}

// Any argument other than exactly "--force" or "--dry-run" counts as a file. Exactly one file is
// required, and it may not start with "--", so an unknown option such as "--quiet" is a usage
// error with exit code 2.
int ImportConfig(TServerStore &store, const QStringList &args, const TAdminOutput &out)
{
  bool force = false, dryRun = false;
  QStringList files;
  for (const QString &a : args) {
    if (a == QLatin1String("--force"))
      force = true;
    else if (a == QLatin1String("--dry-run"))
      dryRun = true;
    else
      files << a;
  }
  if (files.size() != 1 || files[0].startsWith(QLatin1String("--"))) {
    out.Err(QStringLiteral("pelmo-server: import-config takes FILE [--dry-run] [--force]"));
    return 2;
  }
  const QString path = files[0];
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    out.Err(QStringLiteral("pelmo-server: cannot read %1: %2").arg(path, f.errorString()));
    return 1;
  }
  const QString text = TIniDocument::DecodeBytes(f.readAll());
  QString configuration, why;
  QStringList warnings;
  // The raw file text is turned into the form that gets stored. If it cannot be, nothing is
  // written and the reason is printed.
  if (!PrepareOrganisationConfiguration(text, configuration, &why, &warnings)) {
    out.Err(QStringLiteral("pelmo-server: %1 is not a configuration file (%2); nothing changed").arg(path, why));
    return 1;
  }
  TIniDocument d;
  d.SetText(configuration);
  // The counts come from the prepared configuration, not from the raw file.
  const int auditors = static_cast<int>(d.ReadSection(QStringLiteral("Auditors")).size());
  const int facilities = static_cast<int>(d.ReadSection(QStringLiteral("FACILITIES")).size());
  // a file without auditors locks every auditor out; without facilities no audit can be set up
  QStringList missing;
  if (auditors == 0)
    missing << QStringLiteral("no auditors (nobody could sign in)");
  if (facilities == 0)
    missing << QStringLiteral("no facilities (no audit could be set up)");

  // The differences are computed before the missing-section check, so a dry run lists them even
  // when the import would be refused.
  const QStringList changes = ConfigurationChanges(store.Configuration(), configuration);
  if (dryRun) {
    out.Out(QStringLiteral("Importing %1 would change:").arg(path));
    for (const QString &c : changes)
      out.Out(QStringLiteral("  ") + c);
    if (changes.isEmpty())
      out.Out(QStringLiteral("  nothing"));
  }
  for (const QString &w : warnings)
    out.Err(QStringLiteral("pelmo-server: warning: ") + w);
  // This check also applies to dry runs: a dry run of a file without auditors or facilities
  // returns 1 unless --force is given.
  if (!missing.isEmpty() && !force) {
    out.Err(QStringLiteral("pelmo-server: %1 has %2; nothing changed (--force imports it all the same)")
                .arg(path, missing.join(QStringLiteral(" and "))));
    return 1;
  }
  if (dryRun) {
    out.Out(QStringLiteral("Dry run: nothing changed."));
    return 0;
  }
  // The store is changed only here, after every check has passed and only when it is not a dry
  // run.
  store.ReplaceConfiguration(configuration);
  out.Out(QStringLiteral("Configuration imported from %1: %2 auditors, %3 facilities, %4 units, %5 HCP types (%6 changes)")
              .arg(path)
              .arg(auditors)
              .arg(facilities)
              .arg(d.ReadSection(QStringLiteral("PCA")).size())
              .arg(d.ReadSection(QStringLiteral("HCP")).size())
              .arg(changes.size()));
  return 0;
}

} // namespace

// The built-in names plus every name FindAdminCommand knows.
bool IsAdminCommand(const QString &name)
{
  static const QStringList names{QStringLiteral("devices"), QStringLiteral("approve"), QStringLiteral("deny"),
                                 QStringLiteral("revoke"), QStringLiteral("audits"), QStringLiteral("import-config"),
                                 QStringLiteral("restore")};
  return names.contains(name) || FindAdminCommand(name);
}

int RunAdminCommand(TServerStore &store, const QString &name, const QStringList &args, const TAdminOutput &out)
{
  TAdminCommandFn command = FindAdminCommand(name);
  // Only the exact argument list "--csv" switches to CSV. "audits --csv x" finds no command here
  // and then fails the argument count with exit code 2.
  if (name == QLatin1String("audits") && args == QStringList{QStringLiteral("--csv")})
    command = AuditsCsvCommand;
  if (command) {
    try {
      return command(store, args, out);
    } catch (const std::exception &e) {
      out.Err(QStringLiteral("pelmo-server: ") + QString::fromUtf8(e.what()));
      return 1;
    }
  }
  // devices and audits take no argument and the other names take one. import-config is exempt
  // because ImportConfig checks its own arguments. An unknown name given one argument passes this
  // check and reaches the unknown-command message.
  const int wanted = (name == QLatin1String("devices") || name == QLatin1String("audits")) ? 0 : 1;
  if (args.size() != wanted && name != QLatin1String("import-config")) {
    out.Err(QStringLiteral("pelmo-server: %1 takes %2").arg(name, wanted ? QStringLiteral("one argument")
                                                                          : QStringLiteral("no argument")));
    return 2;
  }
  try {
    if (name == QLatin1String("devices"))
      return Devices(store, out);
    if (name == QLatin1String("approve") || name == QLatin1String("deny"))
      return Decide(store, name, args[0], out);
    if (name == QLatin1String("revoke"))
      return Revoke(store, args[0], out);
    if (name == QLatin1String("audits"))
      return Audits(store, out);
    if (name == QLatin1String("import-config"))
      return ImportConfig(store, args, out);  // FILE and its options
  } catch (const std::exception &e) {
    out.Err(QStringLiteral("pelmo-server: ") + QString::fromUtf8(e.what()));
    return 1;
  }
  // Reached only by names that no branch above handles.
  out.Err(QStringLiteral("pelmo-server: unknown command '%1'").arg(name));
  return 2;
}
