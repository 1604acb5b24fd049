// pelmo-tool commands on audit files: summary, convert, autofill and inspect.
// They use the data directory and its pelmo.ini as the application does. Reading
// an audit (summary, convert, inspect) uses an object that never writes
// pelmo.ini; autofill saves a session as the device does.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <exception>
#include <memory>

#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoauditsummaryunit.h"
#include "model/ruvoobjectunit.h"
#include "tools/toolcommands.h"

namespace {

// The argument name shared by the three commands below that take one audit file (summary, convert,
// inspect); autofill registers no argument.
const QString kFile = QStringLiteral("FILE");

// The one FILE argument; "" (after a usage error's message in error) otherwise.
QString OneFile(const QCommandLineParser &parser, const QString &command, QString &error)
{
  // Callers test only for an empty return, so the message must be in error before returning. With
  // no files it reads "summary takes a FILE". With "a.ruvo b.ruvo" it reads "summary takes one
  // FILE, got 'a.ruvo b.ruvo'".
  const QStringList files = parser.positionalArguments();
  if (files.size() != 1) {
    error = files.isEmpty() ? QStringLiteral("%1 takes a FILE").arg(command)
                            : QStringLiteral("%1 takes one FILE, got '%2'").arg(command, files.join(QLatin1Char(' ')));
    return QString();
  }
  return files.first();
}

// A reader object with the audit file at path loaded; nullptr (after a message on
// stderr) when the file cannot be read or does not load as an audit.
std::unique_ptr<TAuditObj> LoadAuditFile(const QString &path)
{
  // Checked before any object is built, so a missing path or a directory reports "cannot read"
  // rather than "not a valid audit file".
  const QFileInfo info(path);
  if (!info.isFile() || !info.isReadable()) {
    ErrLine(QStringLiteral("pelmo-tool: cannot read %1").arg(path));
    return nullptr;
  }
  // Built in the reader role and handed the absolute path, so a relative FILE resolves against the
  // current directory.
  auto audit = std::make_unique<TAuditObj>(TAuditObjRole::AuditReader);
  // Only the Loaded flag of the compliance result decides here; its totals are dropped, and a
  // failed load frees the half-loaded object.
  if (!audit->LoadFromStream(info.absoluteFilePath()).Loaded) {
    ErrLine(QStringLiteral("pelmo-tool: %1 is not a valid audit file").arg(path));
    return nullptr;
  }
  return audit;
}

// ---- summary FILE ----
int RunSummary(const QCommandLineParser &parser)
{
  // Exit codes: UsageError's for a wrong argument count, 1 when the file does not load, 0 once the
  // summary is printed.
  QString error;
  const QString file = OneFile(parser, QStringLiteral("summary"), error);
  if (file.isEmpty())
    return UsageError(error);
  const auto audit = LoadAuditFile(file);
  if (!audit)
    return 1;
  // Out, not OutLine: the HTML summary is printed as built, with no line end added.
  Out(BuildAuditSummary(audit.get()));
  return 0;
}

// ---- convert FILE [--method N] [--email TEXT] ----
int RunConvert(const QCommandLineParser &parser)
{
  QString error;
  const QString file = OneFile(parser, QStringLiteral("convert"), error);
  if (file.isEmpty())
    return UsageError(error);
  // Only a seed for IntOptionValue's output. Without --method it is never used, because the
  // account's method is taken after loading.
  int method = smorvanta;
  if (parser.isSet(QStringLiteral("method")) &&
      !IntOptionValue(parser, QStringLiteral("method"), smorvanta, smStandalone, method, error))
    return UsageError(error + QStringLiteral(": 0 (orvanta), 1 (e-mail) or 2 (standalone)"));

  // A file that is missing or does not load as an audit gives no sync file.
  const auto audit = LoadAuditFile(file);
  if (!audit)
    return 1;
  // "--method 1" gives TSyncMethod 1. Without the option, the SyncMethod of the account the loaded
  // object reports is used.
  const TSyncMethod syncMethod =
      parser.isSet(QStringLiteral("method")) ? static_cast<TSyncMethod>(method) : audit->Account().SyncMethod;
  // A given --email wins even when it is empty. Otherwise it is the e-mail of the auditor at the
  // audit's stored index, or empty when no auditor has that index.
  QString email = parser.value(QStringLiteral("email"));
  if (!parser.isSet(QStringLiteral("email"))) {
    const TObserverObj *auditor = audit->GetAuditorByIndex(audit->Auditor());
    email = auditor ? auditor->Email() : QString();
  }
  const TOpResult converted = audit->ConvertAuditToSync(syncMethod, email, mforvanta);
  // A false TOpResult carries its reason in Error, which goes into the message.
  if (!converted) {
    ErrLine(QStringLiteral("pelmo-tool: cannot convert %1: %2").arg(file, converted.Error));
    return 1;
  }
  // Success is not enough. An empty Path, or a path with no file on disk, also fails, so a printed
  // path always names a file that exists.
  if (converted.Path.isEmpty() || !QFileInfo::exists(converted.Path)) {
    ErrLine(QStringLiteral("pelmo-tool: the sync file of %1 was not written").arg(file));
    return 1;
  }
  OutLine(converted.Path);
  return 0;
}

// ---- autofill [--name NAME] [--auditor INDEX] ----
int RunAutofill(const QCommandLineParser &parser)
{
  // Only options are accepted; the first stray argument is named in the usage error.
  if (!parser.positionalArguments().isEmpty())
    return UsageError(QStringLiteral("autofill takes no argument, got '%1'").arg(parser.positionalArguments().first()));
  const QString name = parser.value(QStringLiteral("name"));
  // The name is checked only when --name is given. Otherwise name stays empty and goes into
  // SessionName as such.
  if (parser.isSet(QStringLiteral("name")) && !TAuditObj::IsSafeSessionName(name))
    return UsageError(QStringLiteral("--name must be a safe file name of at most %1 characters, without "
                                     "= [ ] ; / \\ < > : \" | ? *, \"..\", line breaks or blanks at either end")
                          .arg(TAuditObj::kMaxSessionNameLength));

  // -1 means no --auditor; it leaves the stored auditor in place below.
  int auditorIndex = -1;
  if (parser.isSet(QStringLiteral("auditor"))) {
    // Checked against the catalog before anything is written.
    const int last = static_cast<int>(TAuditObj(TAuditObjRole::AuditReader).ObserverList().size()) - 1;
    QString error;
    // With no auditors last is -1, and the range 0..-1 would be empty, so this gets its own
    // message.
    if (last < 0)
      return UsageError(QStringLiteral("--auditor: the configuration has no auditors"));
    if (!IntOptionValue(parser, QStringLiteral("auditor"), 0, last, auditorIndex, error))
      return UsageError(error + QStringLiteral(" (the auditors of the configuration, see pelmo-tool config)"));
  }

  // Default role: this object saves the session as the device does, unlike the reader objects
  // above.
  auto audit = std::make_unique<TAuditObj>();
  // The order matters: defaults, then the auditor and name overrides, then start, fill and finish.
  TNewSession session = audit->NewSessionDefaults();
  // Without --auditor the stored auditor stays, none included.
  session.Auditor = auditorIndex >= 0 ? auditorIndex : audit->Auditor();
  session.SessionName = name;
  audit->StartSession(session);
  audit->AutoFill();
  // The upload file is made when the audit is synced.
  const TOpResult saved = audit->FinishSession(audit->Account().SyncMethod, QString(), TSyncFileTime::AtUpload);
  // The expected file is rebuilt from the directory GetVariable(7) returns and the audit's
  // Filename() plus ".ruvo", so that its existence can be checked.
  const QString path = GetVariable(7) + QLatin1Char('/') + audit->Filename() + QStringLiteral(".ruvo");
  // The path is printed only once the audit file is written.
  if (!saved || !QFileInfo::exists(path)) {
    // ": " and the reason are appended only when the save result carries one; a missing file after
    // a reported success gives the bare message.
    ErrLine(QStringLiteral("pelmo-tool: the audit file was not written") +
            (saved.Error.isEmpty() ? QString() : QStringLiteral(": ") + saved.Error));
    return 1;
  }
  OutLine(path);
  return 0;
}

// ---- inspect FILE ----
QJsonObject CellJson(int page, int item, const TAuditRecord &r)
{
  // One object per non-empty cell, with its 1-based page and item first, then every field of the
  // record under a lower-case key.
  return QJsonObject{
      {QStringLiteral("page"), page},
      {QStringLiteral("item"), item},
      {QStringLiteral("hcp"), r.HCP},
      {QStringLiteral("hcpLetter"), r.HCPLetter},
      {QStringLiteral("befpat"), r.BEFPAT},
      {QStringLiteral("befasp"), r.BEFASP},
      {QStringLiteral("aftbfl"), r.AFTBFL},
      {QStringLiteral("aftpat"), r.AFTPAT},
      {QStringLiteral("afttps"), r.AFTTPS},
      {QStringLiteral("rub"), r.RUB},
      {QStringLiteral("wash"), r.WASH},
      {QStringLiteral("gloves"), r.GLOVES},
      {QStringLiteral("bracelets"), r.BRACELETS},
      {QStringLiteral("nails"), r.NAILS},
      {QStringLiteral("rings"), r.RINGS},
      {QStringLiteral("timerStart"), r.TimerStart},
      {QStringLiteral("timerEnd"), r.TimerEnd},
      {QStringLiteral("notes"), r.Notes},
      {QStringLiteral("scratchPad"), r.ScratchPad},
      {QStringLiteral("lastModified"), r.LastModified},
  };
}

int RunInspect(const QCommandLineParser &parser)
{
  QString error;
  const QString file = OneFile(parser, QStringLiteral("inspect"), error);
  if (file.isEmpty())
    return UsageError(error);
  // The same readability check as LoadAuditFile, repeated here because inspect must keep the
  // object even when loading fails.
  const QFileInfo info(file);
  if (!info.isFile() || !info.isReadable()) {
    ErrLine(QStringLiteral("pelmo-tool: cannot read %1").arg(file));
    return 1;
  }
  // A file that does not load is shown too (with "loaded": false): it is for support.
  auto audit = std::make_unique<TAuditObj>(TAuditObjRole::AuditReader);
  // The log may already hold lines from construction; only lines from logBefore on belong to the
  // load. With 4 lines before and 7 after, indexes 4 to 6 form "log".
  const qsizetype logBefore = audit->Log().size();
  const TComplianceObj result = audit->LoadFromStream(info.absoluteFilePath());
  const QStringList log = audit->Log();

  QJsonArray loadLog;
  for (qsizetype i = logBefore; i < log.size(); ++i)
    loadLog.append(log.at(i));

  // The header is read whether or not the load succeeded, so a failed file shows whatever the
  // object holds.
  const TPositionRec position = audit->PositionRec();
  const QJsonObject header{
      {QStringLiteral("restored"), audit->Restored()},
      {QStringLiteral("name"), audit->Filename()},
      {QStringLiteral("comment"), audit->Comment()},
      {QStringLiteral("facility"), audit->Facility()},
      {QStringLiteral("patientCareArea"), audit->PatientCareArea()},
      {QStringLiteral("auditor"), audit->Auditor()},
      {QStringLiteral("latitude"), position.Latitude},
      {QStringLiteral("longitude"), position.Longitude},
      {QStringLiteral("date"), audit->Date()},
      {QStringLiteral("time"), audit->Time()},
      {QStringLiteral("lastModified"), audit->LastModified()},
      {QStringLiteral("startTime"), audit->StartTime()},
      {QStringLiteral("momentMethod"), static_cast<int>(audit->MomentMethod())},
      {QStringLiteral("singleObservationMode"), audit->SingleObservationMode()},
  };

  QJsonArray cells;
  // A default-built record is the empty reference; cells equal to it are left out. Pages and items
  // run from 1 to kPages and kItems.
  const TAuditRecord empty;
  for (int page = 1; page <= kPages; ++page) {
    for (int item = 1; item <= kItems; ++item) {
      const TAuditRecord r = audit->GetRecord(page, item);
      if (!(r == empty))
        cells.append(CellJson(page, item, r));
    }
  }

  QJsonArray transactions;
  for (const auto &t : audit->Transactions()) {
    // Each transaction's action is written both as its number and by name.
    transactions.append(QJsonObject{
        {QStringLiteral("action"), static_cast<int>(t->Action())},
        {QStringLiteral("actionName"), EnumName(t->Action())},
        {QStringLiteral("setting"), t->Setting()},
        {QStringLiteral("time"), t->Time()},
        {QStringLiteral("page"), t->Page()},
        {QStringLiteral("item"), t->Item()},
    });
  }

  // The compliance totals come from the load result: pass, observed, percentage.
  const QJsonObject root{
      {QStringLiteral("file"), info.absoluteFilePath()},
      {QStringLiteral("loaded"), result.Loaded},
      {QStringLiteral("pass"), result.total.Pass},
      {QStringLiteral("observed"), result.total.total},
      {QStringLiteral("percentage"), result.total.Percentage},
      {QStringLiteral("log"), loadLog},
      {QStringLiteral("header"), header},
      {QStringLiteral("cells"), cells},
      {QStringLiteral("transactions"), transactions},
  };
  // Exit code 0 even for a file that did not load; "loaded" tells the two apart.
  Out(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)));
  return 0;
}

} // namespace

PELMO_TOOL_COMMAND(.name = QStringLiteral("summary"), .usage = QStringLiteral("summary FILE"),
                   .help = QStringLiteral("print the HTML audit summary of an audit file"),
                   .arguments = {{kFile, QStringLiteral("the audit file (.ruvo)")}}, .run = RunSummary,
                   .details = QStringLiteral("Exit code 1 when the file cannot be read or is not a valid audit file."));
// --method takes 0 to 2, and --email may be given empty to write no address.
PELMO_TOOL_COMMAND(
    .name = QStringLiteral("convert"), .usage = QStringLiteral("convert FILE [--method N] [--email TEXT]"),
    .help = QStringLiteral("write the sync file of an audit file and print its path"),
    .options = {QCommandLineOption(QStringLiteral("method"),
                                   QStringLiteral("sync method: 0 orvanta, 1 e-mail, 2 standalone "
                                                  "(default: the account's)"),
                                   QStringLiteral("N")),
                QCommandLineOption(QStringLiteral("email"),
                                   QStringLiteral("e-mail written into the sync file (default: the auditor's)"),
                                   QStringLiteral("TEXT"))},
    .arguments = {{kFile, QStringLiteral("the audit file (.ruvo)")}}, .run = RunConvert,
    .details = QStringLiteral("The sync file (.larkspen) is written next to the audit file. A file that cannot be\n"
                              "read or is not a valid audit file writes nothing: exit code 1 with a message."));
// autofill takes no FILE, so it registers no arguments, only its two options.
PELMO_TOOL_COMMAND(
    .name = QStringLiteral("autofill"), .usage = QStringLiteral("autofill [--name NAME] [--auditor INDEX]"),
    .help = QStringLiteral("save a session filled with generated test data and print its path"),
    .options = {QCommandLineOption(QStringLiteral("name"),
                                   QStringLiteral("session name (default: the default session name); a safe file "
                                                  "name of at most 100 characters"),
                                   QStringLiteral("NAME")),
                QCommandLineOption(QStringLiteral("auditor"),
                                   QStringLiteral("the auditor's position in the configuration's auditor list "
                                                  "(default: the last user)"),
                                   QStringLiteral("INDEX"))},
    .run = RunAutofill,
    .details = QStringLiteral("The path is printed once the audit file is written; exit code 1 when it was not."));
// inspect also names the .ruvoautosave and .bak files, since it shows files that do not load.
PELMO_TOOL_COMMAND(.name = QStringLiteral("inspect"), .usage = QStringLiteral("inspect FILE"),
                   .help = QStringLiteral("print an audit file as JSON: load result, header, cells, transaction "
                                          "register"),
                   .arguments = {{kFile, QStringLiteral("the audit file (.ruvo, .ruvoautosave or .bak)")}},
                   .run = RunInspect);
