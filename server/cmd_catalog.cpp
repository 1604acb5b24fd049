// facility and unit commands and export-config.
#include <QCommandLineParser>
#include <QSaveFile>
#include "foundation/inifile.h"
#include "server/admincli.h"
#include "server/admincommandtable.h"
#include "server/orgconfigedit.h"
#include "server/serverstore.h"

namespace {

// Prints why an edit or read was refused, behind the program prefix, and yields exit status 1;
// malformed arguments end with status 2 in the command functions instead.
int Refused(const TAdminOutput &out, const QString &why)
{
  out.Err(QStringLiteral("pelmo-server: ") + why);
  return 1;
}

// A whole number from the command line; false (with a message) when it is not one.
bool Number(const QString &text, const QString &what, qint32 &value, const TAdminOutput &out)
{
  // QString::toInt sets ok to false both for text that is not an integer and for values outside
  // the qint32 range (e.g. 3000000000), and then stores 0, so callers must not use value after a
  // false return.
  bool ok = false;
  value = text.toInt(&ok);
  if (!ok)
    out.Err(QStringLiteral("pelmo-server: %1 wants a whole number, not %2").arg(what, text));
  return ok;
}

// The shape of one action: how many positional arguments it takes (the action included).
bool Wants(const QString &command, const QStringList &pos, qsizetype n, const TAdminOutput &out)
{
  // Counts include the action word, so 'rename 4 North' is 3 and 'list' is 1; pos[0] is read for
  // the message, so pos must not be empty.
  if (pos.size() == n)
    return true;
  out.Err(QStringLiteral("pelmo-server %1 %2: wrong number of arguments").arg(command, pos[0]));
  out.Err(CommandHelp(command));
  return false;
}

// Reached after every known action test has failed; prints the command's help and gives the usage
// status 2.
int Unknown(const QString &command, const QString &action, const TAdminOutput &out)
{
  out.Err(QStringLiteral("pelmo-server %1: unknown action '%2'").arg(command, action));
  out.Err(CommandHelp(command));
  return 2;
}

// Runs one configuration change through EditConfiguration and prints done only on success,
// otherwise its reason through Refused with status 1. The caller builds done before the edit runs,
// so it can only hold values known beforehand.
int Edit(TServerStore &store, const TAdminOutput &out, const std::function<bool(TIniDocument &, QString *)> &edit,
         const QString &done)
{
  QString why;
  if (!EditConfiguration(store, edit, &why))
    return Refused(out, why);
  out.Out(done);
  return 0;
}

} // namespace

// Dispatches on the first positional argument; each branch checks its own argument count with
// Wants before it reads pos[1] or pos[2].
int FacilityCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out)
{
  const QString command = QStringLiteral("facility");
  QCommandLineParser p;
  // Only add reads these options; the other actions accept them and ignore them.
  p.addOption(QCommandLineOption(QStringLiteral("id"), QString(), QStringLiteral("N")));
  p.addOption(QCommandLineOption(QStringLiteral("latitude"), QString(), QStringLiteral("X")));
  p.addOption(QCommandLineOption(QStringLiteral("longitude"), QString(), QStringLiteral("Y")));
  int code = 0;
  if (!ParseCommandLine(p, command, args, out, 1, 3, &code))
    return code;
  const QStringList pos = p.positionalArguments();
  const QString action = pos[0];
  qint32 id = 0;
  if (action == QLatin1String("list")) {
    if (!Wants(command, pos, 1, out))
      return 2;
    TIniDocument d;
    d.SetText(store.Configuration());
    QList<QStringList> rows{{QStringLiteral("ID"), QStringLiteral("FACILITY"), QStringLiteral("UNITS"),
                             QStringLiteral("LATITUDE"), QStringLiteral("LONGITUDE")}};
    for (const TFacilityEntry &f : ListFacilities(d))
      rows << QStringList{QString::number(f.ID), f.Name, QString::number(f.Units.size()),
                          QString::number(f.Latitude, 'g', 10), QString::number(f.Longitude, 'g', 10)};
    PrintTable(out, rows);
    return 0;
  }
  if (action == QLatin1String("add")) {
    if (!Wants(command, pos, 2, out))
      return 2;
    TFacilityEntry f;
    f.Name = pos[1];
    if (p.isSet(QStringLiteral("id")) && !Number(p.value(QStringLiteral("id")), QStringLiteral("--id"), f.ID, out))
      return 2;
    // Each pair links an option name to the field it fills, so both coordinates share one parse
    // and one error path; an unparsable value returns 1 through Refused, not the 2 that a bad --id
    // gives.
    for (const auto &[option, target] : {std::make_pair(QStringLiteral("latitude"), &f.Latitude),
                                         std::make_pair(QStringLiteral("longitude"), &f.Longitude)}) {
      if (!p.isSet(option))
        continue;
      bool ok = false;
      *target = p.value(option).toDouble(&ok);
      if (!ok)
        return Refused(out, QStringLiteral("--%1 wants a number").arg(option));
    }
    QString why;
    // The lambda captures f by reference and runs inside EditConfiguration before this returns, so
    // the message below prints f as it stands after the call.
    if (!EditConfiguration(store, [&](TIniDocument &d, QString *w) { return AddFacility(d, f, w); }, &why))
      return Refused(out, why);
    out.Out(QStringLiteral("Added facility %1 with ID %2").arg(f.Name).arg(f.ID));
    return 0;
  }
  if (action == QLatin1String("rename")) {
    // The || order matters: Number reads pos[1] only after Wants has confirmed three arguments, so
    // 'rename 7' stops at Wants before touching a missing index.
    if (!Wants(command, pos, 3, out) || !Number(pos[1], QStringLiteral("ID"), id, out))
      return 2;
    return Edit(store, out, [&](TIniDocument &d, QString *w) { return RenameFacility(d, id, pos[2], w); },
                QStringLiteral("Facility %1 is now %2").arg(id).arg(pos[2]));
  }
  if (action == QLatin1String("remove")) {
    if (!Wants(command, pos, 2, out) || !Number(pos[1], QStringLiteral("ID"), id, out))
      return 2;
    return Edit(store, out, [&](TIniDocument &d, QString *w) { return RemoveFacility(d, id, w); },
                QStringLiteral("Removed facility %1").arg(id));
  }
  return Unknown(command, action, out);
}

// Same pattern as FacilityCommand: add names the facility by its ID in pos[1], while rename, goal
// and remove pass only the unit ID; number holds the facility ID for add and the goal for goal.
int UnitCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out)
{
  const QString command = QStringLiteral("unit");
  QCommandLineParser p;
  p.addOption(QCommandLineOption(QStringLiteral("id"), QString(), QStringLiteral("N")));
  p.addOption(QCommandLineOption(QStringLiteral("goal"), QString(), QStringLiteral("N")));
  int code = 0;
  if (!ParseCommandLine(p, command, args, out, 1, 3, &code))
    return code;
  const QStringList pos = p.positionalArguments();
  const QString action = pos[0];
  qint32 id = 0, number = 0;
  if (action == QLatin1String("list")) {
    if (!Wants(command, pos, 1, out))
      return 2;
    TIniDocument d;
    d.SetText(store.Configuration());
    QList<QStringList> rows{{QStringLiteral("ID"), QStringLiteral("UNIT"), QStringLiteral("FACILITY"),
                             QStringLiteral("GOAL"), QStringLiteral("COMPLETED")}};
    // Units are grouped facility by facility in ListFacilities order, and each row is labelled
    // with its facility's ID and name, e.g. '3 North'.
    for (const TFacilityEntry &f : ListFacilities(d))
      for (const TUnitEntry &u : f.Units)
        rows << QStringList{QString::number(u.ID), u.Name, QStringLiteral("%1 %2").arg(f.ID).arg(f.Name),
                            QString::number(u.Goal), QString::number(u.Completed)};
    PrintTable(out, rows);
    return 0;
  }
  if (action == QLatin1String("add")) {
    if (!Wants(command, pos, 3, out) || !Number(pos[1], QStringLiteral("FACILITY-ID"), number, out))
      return 2;
    TUnitEntry u;
    u.Name = pos[2];
    if (p.isSet(QStringLiteral("id")) && !Number(p.value(QStringLiteral("id")), QStringLiteral("--id"), u.ID, out))
      return 2;
    if (p.isSet(QStringLiteral("goal")) &&
        !Number(p.value(QStringLiteral("goal")), QStringLiteral("--goal"), u.Goal, out))
      return 2;
    QString why;
    if (!EditConfiguration(store, [&](TIniDocument &d, QString *w) { return AddUnit(d, number, u, w); }, &why))
      return Refused(out, why);
    out.Out(QStringLiteral("Added unit %1 with ID %2 to facility %3").arg(u.Name).arg(u.ID).arg(number));
    return 0;
  }
  if (action == QLatin1String("rename")) {
    if (!Wants(command, pos, 3, out) || !Number(pos[1], QStringLiteral("ID"), id, out))
      return 2;
    return Edit(store, out, [&](TIniDocument &d, QString *w) { return RenameUnit(d, id, pos[2], w); },
                QStringLiteral("Unit %1 is now %2").arg(id).arg(pos[2]));
  }
  if (action == QLatin1String("goal")) {
    // The count is checked first, then the unit ID, then the goal; the first failure prints its
    // own message and skips the rest.
    if (!Wants(command, pos, 3, out) || !Number(pos[1], QStringLiteral("ID"), id, out) ||
        !Number(pos[2], QStringLiteral("the goal"), number, out))
      return 2;
    return Edit(store, out, [&](TIniDocument &d, QString *w) { return SetUnitGoal(d, id, number, w); },
                QStringLiteral("Goal of unit %1 is now %2 observations").arg(id).arg(number));
  }
  if (action == QLatin1String("remove")) {
    if (!Wants(command, pos, 2, out) || !Number(pos[1], QStringLiteral("ID"), id, out))
      return 2;
    return Edit(store, out, [&](TIniDocument &d, QString *w) { return RemoveUnit(d, id, w); },
                QStringLiteral("Removed unit %1").arg(id));
  }
  return Unknown(command, action, out);
}

int ExportConfigCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out)
{
  QCommandLineParser p;
  int code = 0;
  if (!ParseCommandLine(p, QStringLiteral("export-config"), args, out, 1, 1, &code))
    return code;
  const QString path = p.positionalArguments().constFirst();
  // the device's own encoding, so the file also serves as a device's pelmo.ini
  QSaveFile f(path);
  // QSaveFile writes to a temporary file and replaces path only on commit, so a failed open or
  // write leaves an existing file as it was; the || chain stops at the first failure, and
  // errorString names its cause.
  if (!f.open(QIODevice::WriteOnly) || f.write(TIniDocument::EncodeUtf16(store.Configuration())) < 0 || !f.commit())
    return Refused(out, QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
  out.Out(QStringLiteral("Configuration written to %1").arg(path));
  return 0;
}
