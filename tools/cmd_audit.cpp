// pelmo-tool commands on audit files: summary, convert, autofill and inspect.
// They use the data directory and its pelmo.ini as the application does: every
// command works on a fresh TAuditObj, which loads the configuration on creation
// and saves the device settings when it is released.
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

// The value of option name at args[i]; advances i. false when the value is missing.
bool TakeOptionValue(const QStringList &args, qsizetype &i, QString &value)
{
  if (i + 1 >= args.size())
    return false;
  value = args.at(++i);
  return true;
}

bool ParseInt(const QString &text, int &value)
{
  bool ok = false;
  value = text.toInt(&ok, 10);
  return ok;
}

// ---- summary FILE ----
int RunSummary(const QStringList &args)
{
  if (args.size() != 1)
    return UsageError(QStringLiteral("summary takes one FILE"));
  const QString file = QFileInfo(args.first()).absoluteFilePath();
  auto audit = std::make_unique<TAuditObj>();
  const TComplianceObj result = audit->LoadFromStream(file);
  if (!result.Loaded) {
    ErrLine(QStringLiteral("pelmo-tool: %1 is not a valid audit file").arg(args.first()));
    return 1;
  }
  Out(BuildAuditSummary(audit.get()));
  return 0;
}

// ---- convert FILE [--method N] [--email TEXT] ----
int RunConvert(const QStringList &args)
{
  QString file;
  bool haveMethod = false, haveEmail = false;
  int method = 0;
  QString email;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args.at(i);
    QString value;
    if (a == QLatin1String("--method")) {
      if (!TakeOptionValue(args, i, value) || !ParseInt(value, method) || method < smorvanta || method > smStandalone)
        return UsageError(QStringLiteral("--method takes 0 (orvanta), 1 (e-mail) or 2 (standalone)"));
      haveMethod = true;
    } else if (a == QLatin1String("--email")) {
      if (!TakeOptionValue(args, i, email))
        return UsageError(QStringLiteral("--email takes a text"));
      haveEmail = true;
    } else if (a.startsWith(QLatin1String("--")) || !file.isEmpty()) {
      return UsageError(QStringLiteral("unexpected argument '%1'").arg(a));
    } else {
      file = a;
    }
  }
  if (file.isEmpty())
    return UsageError(QStringLiteral("convert takes a FILE"));

  auto audit = std::make_unique<TAuditObj>();
  // As the sync engine does, the load result is not consulted.
  audit->LoadFromStream(QFileInfo(file).absoluteFilePath());
  const TSyncMethod syncMethod = haveMethod ? static_cast<TSyncMethod>(method) : audit->Account().SyncMethod;
  if (!haveEmail) {
    const TObserverObj *auditor = audit->GetAuditorByIndex(audit->Auditor());
    email = auditor ? auditor->Email() : QString();
  }
  const TOpResult converted = audit->ConvertAuditToSync(syncMethod, email, mforvanta);
  if (!converted) {
    ErrLine(QStringLiteral("pelmo-tool: cannot convert %1: %2").arg(file, converted.Error));
    return 1;
  }
  OutLine(converted.Path);
  return QFileInfo::exists(converted.Path) ? 0 : 1;
}

// ---- autofill [--name NAME] [--auditor INDEX] ----
int RunAutofill(const QStringList &args)
{
  QString name;
  bool haveAuditor = false;
  int auditorIndex = -1;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args.at(i);
    QString value;
    if (a == QLatin1String("--name")) {
      if (!TakeOptionValue(args, i, name))
        return UsageError(QStringLiteral("--name takes a text"));
    } else if (a == QLatin1String("--auditor")) {
      if (!TakeOptionValue(args, i, value) || !ParseInt(value, auditorIndex))
        return UsageError(QStringLiteral("--auditor takes an auditor index"));
      haveAuditor = true;
    } else {
      return UsageError(QStringLiteral("unexpected argument '%1'").arg(a));
    }
  }

  auto audit = std::make_unique<TAuditObj>();
  TNewSession session = audit->NewSessionDefaults();
  // Without --auditor the stored auditor stays, none included.
  session.Auditor = haveAuditor ? auditorIndex : audit->Auditor();
  session.SessionName = name;
  audit->StartSession(session);
  audit->AutoFill();
  // The upload file is made when the audit is synced.
  const TOpResult saved = audit->FinishSession(audit->Account().SyncMethod, QString(), TSyncFileTime::AtUpload);
  const QString path = GetVariable(7) + QLatin1Char('/') + audit->Filename() + QStringLiteral(".ruvo");
  OutLine(path);
  if (!saved || !QFileInfo::exists(path)) {
    ErrLine(QStringLiteral("pelmo-tool: the audit file was not written") +
            (saved.Error.isEmpty() ? QString() : QStringLiteral(": ") + saved.Error));
    return 1;
  }
  return 0;
}

// ---- inspect FILE ----
QJsonObject CellJson(int page, int item, const TAuditRecord &r)
{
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

int RunInspect(const QStringList &args)
{
  if (args.size() != 1)
    return UsageError(QStringLiteral("inspect takes one FILE"));
  const QFileInfo info(args.first());
  if (!info.isFile() || !info.isReadable()) {
    ErrLine(QStringLiteral("pelmo-tool: cannot read %1").arg(args.first()));
    return 1;
  }
  auto audit = std::make_unique<TAuditObj>();
  const qsizetype logBefore = audit->Log().size();
  const TComplianceObj result = audit->LoadFromStream(info.absoluteFilePath());
  const QStringList log = audit->Log();

  QJsonArray loadLog;
  for (qsizetype i = logBefore; i < log.size(); ++i)
    loadLog.append(log.at(i));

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
    transactions.append(QJsonObject{
        {QStringLiteral("action"), static_cast<int>(t->Action())},
        {QStringLiteral("actionName"), EnumName(t->Action())},
        {QStringLiteral("setting"), t->Setting()},
        {QStringLiteral("time"), t->Time()},
        {QStringLiteral("page"), t->Page()},
        {QStringLiteral("item"), t->Item()},
    });
  }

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
  Out(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)));
  return 0;
}

} // namespace

PELMO_TOOL_COMMAND(QStringLiteral("summary"), QStringLiteral("summary FILE"),
                   QStringLiteral("print the HTML audit summary of an audit file"), RunSummary);
PELMO_TOOL_COMMAND(QStringLiteral("convert"), QStringLiteral("convert FILE [--method N] [--email TEXT]"),
                   QStringLiteral("write the sync file of an audit file and print its path"), RunConvert);
PELMO_TOOL_COMMAND(QStringLiteral("autofill"), QStringLiteral("autofill [--name NAME] [--auditor INDEX]"),
                   QStringLiteral("save a session filled with generated test data and print its path"), RunAutofill);
PELMO_TOOL_COMMAND(QStringLiteral("inspect"), QStringLiteral("inspect FILE"),
                   QStringLiteral("print an audit file as JSON: load result, header, cells, transaction register"),
                   RunInspect);
