// auditor add|list|remove|set-password|set-others and admin set-password.
#include <QCommandLineParser>
#include "model/ruvopasswordencryptionunit.h"
#include "server/admincli.h"
#include "server/admincommandtable.h"
#include "server/adminpassword.h"
#include "server/orgconfigedit.h"
#include "server/serverstore.h"

namespace {

const QString kCommand = QStringLiteral("auditor");

// Prints the reason with the program prefix and returns 1, the exit code for a refused action.
int Refused(const TAdminOutput &out, const QString &why)
{
  out.Err(QStringLiteral("pelmo-server: ") + why);
  return 1;
}

// Reads the configuration from the store on every call. An auditor without a password is listed as
// unable to sign in.
int List(TServerStore &store, const TAdminOutput &out)
{
  TIniDocument d;
  d.SetText(store.Configuration());
  const QList<TAuditorEntry> auditors = ListAuditors(d);
  if (auditors.isEmpty()) {
    out.Out(QStringLiteral("No auditors."));
    return 0;
  }
  QList<QStringList> rows{{QStringLiteral("ID"), QStringLiteral("USER"), QStringLiteral("FULL NAME"),
                           QStringLiteral("E-MAIL"), QStringLiteral("PASSWORD"), QStringLiteral("FOR OTHERS")}};
  for (const TAuditorEntry &a : auditors)
    rows << QStringList{QString::number(a.ID), a.UserName, a.FullName, a.Email.isEmpty() ? QStringLiteral("-") : a.Email,
                        a.HasPassword ? QStringLiteral("set") : QStringLiteral("none (cannot sign in)"),
                        a.AuditForOthers ? QStringLiteral("yes") : QStringLiteral("no")};
  PrintTable(out, rows);
  return 0;
}

} // namespace

// All options are declared for every action, so for example --others given with list is accepted
// and ignored. ParseCommandLine allows one to three positional arguments; each action then checks
// its own exact count through wants, which gives exit code 2.
int AuditorCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out)
{
  QCommandLineParser p;
  p.addOption(QCommandLineOption(QStringLiteral("id"), QString(), QStringLiteral("N")));
  p.addOption(QCommandLineOption(QStringLiteral("fullname"), QString(), QStringLiteral("TEXT")));
  p.addOption(QCommandLineOption(QStringLiteral("email"), QString(), QStringLiteral("TEXT")));
  p.addOption(QCommandLineOption(QStringLiteral("others")));
  int code = 0;
  if (!ParseCommandLine(p, kCommand, args, out, 1, 3, &code))
    return code;
  const QStringList pos = p.positionalArguments();
  const QString action = pos[0];
  auto wants = [&](qsizetype n) {
    if (pos.size() == n)
      return true;
    out.Err(QStringLiteral("pelmo-server auditor %1: wrong number of arguments").arg(action));
    out.Err(CommandHelp(kCommand));
    return false;
  };
  QString why;
  if (action == QLatin1String("list"))
    return wants(1) ? List(store, out) : 2;

  if (action == QLatin1String("add")) {
    if (!wants(2))
      return 2;
    TAuditorEntry a;
    a.UserName = pos[1];
    a.FullName = p.value(QStringLiteral("fullname"));
    a.Email = p.value(QStringLiteral("email"));
    a.AuditForOthers = p.isSet(QStringLiteral("others"));
    // --id is optional. When given, it must parse as an integer above 0, so "0" or "x" is refused
    // with exit code 1.
    if (p.isSet(QStringLiteral("id"))) {
      bool ok = false;
      a.ID = p.value(QStringLiteral("id")).toInt(&ok);
      if (!ok || a.ID < 1)
        return Refused(out, QStringLiteral("--id wants a number above 0"));
    }
    // check the name before asking for a password
    TIniDocument probe;
    probe.SetText(store.Configuration());
    TAuditorEntry check = a;
    if (!AddAuditor(probe, check, QStringLiteral("-"), &why))
      return Refused(out, why);
    QString password;
    if (!ReadNewPassword(out, password, &why))
      return Refused(out, why);
    const QString hash = EncryptPassword(password);
    if (!EditConfiguration(store, [&](TIniDocument &d, QString *w) { return AddAuditor(d, a, hash, w); }, &why))
      return Refused(out, why);
    out.Out(QStringLiteral("Added auditor %1 with ID %2").arg(a.UserName).arg(a.ID));
    return 0;
  }

  if (action == QLatin1String("remove")) {
    if (!wants(2))
      return 2;
    // Removal needs no password and changes the configuration directly.
    if (!EditConfiguration(store, [&](TIniDocument &d, QString *w) { return RemoveAuditor(d, pos[1], w); }, &why))
      return Refused(out, why);
    out.Out(QStringLiteral("Removed auditor %1; devices drop them at their next sync").arg(pos[1]));
    return 0;
  }

  if (action == QLatin1String("set-password")) {
    if (!wants(2))
      return 2;
    // The same dry run as for add: the user is checked against the current configuration before a
    // password is read.
    TIniDocument probe;
    probe.SetText(store.Configuration());
    if (!SetAuditorPassword(probe, pos[1], QString(), &why))
      return Refused(out, why);
    QString password;
    if (!ReadNewPassword(out, password, &why))
      return Refused(out, why);
    const QString hash = EncryptPassword(password);
    if (!EditConfiguration(store, [&](TIniDocument &d, QString *w) { return SetAuditorPassword(d, pos[1], hash, w); },
                           &why))
      return Refused(out, why);
    out.Out(QStringLiteral("Password of %1 changed").arg(pos[1]));
    return 0;
  }

  if (action == QLatin1String("set-others")) {
    if (!wants(3))
      return 2;
    // on and off match in any letter case, so "ON" works. Anything else, such as "yes", is refused
    // with exit code 1.
    const QString v = pos[2].toLower();
    if (v != QLatin1String("on") && v != QLatin1String("off"))
      return Refused(out, QStringLiteral("set-others wants on or off, not %1").arg(pos[2]));
    const bool on = v == QLatin1String("on");
    if (!EditConfiguration(store, [&](TIniDocument &d, QString *w) { return SetAuditForOthers(d, pos[1], on, w); },
                           &why))
      return Refused(out, why);
    out.Out(QStringLiteral("%1 %2 record audits for other auditors")
                .arg(pos[1], on ? QStringLiteral("may") : QStringLiteral("may not")));
    return 0;
  }
  out.Err(QStringLiteral("pelmo-server auditor: unknown action '%1'").arg(action));
  out.Err(CommandHelp(kCommand));
  return 2;
}

// set-password is the only action. The new hash replaces any earlier one without asking for the
// old password.
int AdminPasswordCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out)
{
  QCommandLineParser p;
  int code = 0;
  if (!ParseCommandLine(p, QStringLiteral("admin"), args, out, 1, 1, &code))
    return code;
  if (p.positionalArguments().constFirst() != QLatin1String("set-password")) {
    out.Err(QStringLiteral("pelmo-server admin: unknown action '%1'").arg(p.positionalArguments().constFirst()));
    out.Err(CommandHelp(QStringLiteral("admin")));
    return 2;
  }
  QString password, why;
  if (!ReadNewPassword(out, password, &why))
    return Refused(out, why);
  // HashAdminPassword and the database write can throw; RunAdminCommand turns the exception into
  // exit code 1.
  SetStoredAdminPassword(store, HashAdminPassword(password));
  out.Out(QStringLiteral("Administrator password set; /reports asks for the user admin and this password"));
  return 0;
}
