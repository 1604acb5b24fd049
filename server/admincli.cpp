/*
 * Holds the helpers shared by the pelmo-server admin commands. Each command's help text is looked
 * up by name in a fixed table. ParseCommandLine adds -h/--help, parses, checks the count of
 * positional arguments, and sets the exit code to 2 for usage errors or 0 after printing help.
 * PrintTable pads columns to their widest cell, and CsvLine quotes only the fields that need it.
 * ReadNewPassword reads a password either hidden and twice from a terminal, or as one line from
 * piped standard input.
 */
#include "server/admincli.h"

#include <QHash>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Pairs a command name with its full help text; both point to static string literals.
struct THelp {
  const char *Name;
  const char *Text;
};

// One entry per command: its usage lines, then what it does.
const THelp kHelp[] = {
    {"devices", "Usage: pelmo-server [--data DIR] devices\n\n"
                "Lists the device sign-ins (number, code, state, name, type, time, address)\n"
                "and the latest report of each reporting device."},
    {"approve", "Usage: pelmo-server [--data DIR] approve CODE\n\n"
                "Approves the waiting device that shows CODE (any letter case, dash optional)."},
    {"deny", "Usage: pelmo-server [--data DIR] deny CODE\n\nDenies the waiting device that shows CODE."},
    {"revoke", "Usage: pelmo-server [--data DIR] revoke DEVICE\n\n"
               "Revokes an approved device (its number from 'devices', or its code); its tokens stop working."},
    {"audits", "Usage: pelmo-server [--data DIR] audits [--csv]\n\n"
               "Lists the received audits. --csv writes one CSV line per audit with a header line."},
    {"audit", "Usage: pelmo-server [--data DIR] audit show ID [--json]\n\n"
              "Shows one received audit (its number from 'audits'): the header, every observation\n"
              "with its note, the scratch pads and the transaction register. --json writes it as JSON."},
    {"import-config", "Usage: pelmo-server [--data DIR] import-config FILE [--dry-run] [--force]\n\n"
                      "Replaces the organisation's configuration with a pelmo.ini-layout file (UTF-16 with BOM\n"
                      "or UTF-8). --dry-run shows what would change and changes nothing; a file without\n"
                      "auditors or facilities is refused unless --force."},
    {"export-config", "Usage: pelmo-server [--data DIR] export-config FILE\n\n"
                      "Writes the organisation's configuration as a pelmo.ini (UTF-16 with BOM) that\n"
                      "import-config takes back unchanged."},
    {"auditor",
     "Usage: pelmo-server [--data DIR] auditor list\n"
     "       pelmo-server [--data DIR] auditor add USER [--id N] [--fullname TEXT] [--email TEXT] [--others]\n"
     "       pelmo-server [--data DIR] auditor remove USER\n"
     "       pelmo-server [--data DIR] auditor set-password USER\n"
     "       pelmo-server [--data DIR] auditor set-others USER on|off\n\n"
     "Manages the auditors devices sign in with. 'add' and 'set-password' read the password\n"
     "from the terminal without showing it (asked twice), or one line of standard input.\n"
     "--id picks the auditor ID (default: one above the highest); --others lets the auditor\n"
     "record audits for other auditors."},
    {"facility",
     "Usage: pelmo-server [--data DIR] facility list\n"
     "       pelmo-server [--data DIR] facility add NAME [--id N] [--latitude X] [--longitude Y]\n"
     "       pelmo-server [--data DIR] facility rename ID NAME\n"
     "       pelmo-server [--data DIR] facility remove ID\n\n"
     "Manages the facilities. A facility that still has units is not removed."},
    {"unit",
     "Usage: pelmo-server [--data DIR] unit list\n"
     "       pelmo-server [--data DIR] unit add FACILITY-ID NAME [--id N] [--goal N]\n"
     "       pelmo-server [--data DIR] unit rename ID NAME\n"
     "       pelmo-server [--data DIR] unit goal ID N\n"
     "       pelmo-server [--data DIR] unit remove ID\n\n"
     "Manages the units (patient care areas) with their goals (target observations, default 60)."},
    {"admin", "Usage: pelmo-server [--data DIR] admin set-password\n\n"
              "Sets the administrator password of the /reports page (user name \"admin\"), read from\n"
              "the terminal without showing it (asked twice) or one line of standard input. It is kept\n"
              "as a salted PBKDF2-HMAC-SHA256 hash."},
    {"backup", "Usage: pelmo-server [--data DIR] backup FILE\n\n"
               "Copies the database into FILE with SQLite's online backup; consistent while the server runs."},
    {"restore", "Usage: pelmo-server [--data DIR] restore FILE\n\n"
                "Replaces the whole database (configuration, audits, devices) with a backup made by 'backup'.\n"
                "A file that is not such a backup changes nothing."},
    {"report",
     "Usage: pelmo-server [--data DIR] report [--by facility|unit|moment|hcp|auditor] [--per week|month]\n"
     "                    [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--csv]\n\n"
     "Hand hygiene compliance of the received audits: passes, opportunities, percentage and its\n"
     "95 % Wilson interval, grouped by --by (default unit) and, with --per, by week (ISO, from Monday)\n"
     "or month of the audit's start. --from and --to limit the audits by the day they started\n"
     "(both days included). A figure of fewer than 30 opportunities is marked not reliable."},
};

} // namespace

QString CommandHelp(const QString &command)
{
  // A linear, case-sensitive search for an exact name. An unknown command gives a null QString.
  for (const THelp &h : kHelp)
    if (command == QLatin1String(h.Name))
      return QString::fromUtf8(h.Text);
  return QString();
}

// The caller adds its own options to parser before calling. False means stop and return *exitCode:
// 2 after a usage error, 0 after help. True means go on, and *exitCode is left untouched. Words
// after a single dash count as long options, so "-csv" is treated like "--csv".
bool ParseCommandLine(QCommandLineParser &parser, const QString &command, const QStringList &args,
                      const TAdminOutput &out, int minPositional, int maxPositional, int *exitCode)
{
  parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  auto usage = [&](const QString &why) {
    out.Err(QStringLiteral("pelmo-server %1: %2").arg(command, why));
    out.Err(CommandHelp(command));
    *exitCode = 2;
    return false;
  };
  // QCommandLineParser takes the first list element as the program name, so one is put in front of
  // args.
  if (!parser.parse(QStringList{QStringLiteral("pelmo-server")} + args))
    return usage(parser.errorText());
  // Help is handled only after parsing succeeded, so "--help" together with an unknown option
  // reports the error. Help also comes before the count check, so "approve --help" works without a
  // CODE.
  if (parser.isSet(QStringLiteral("help"))) {
    out.Out(CommandHelp(command));
    *exitCode = 0;
    return false;
  }
  const qsizetype n = parser.positionalArguments().size();
  // "approve" alone, with minPositional and maxPositional both 1, gives n = 0 and ends as a usage
  // error with exit code 2.
  if (n < minPositional || n > maxPositional)
    return usage(QStringLiteral("wrong number of arguments"));
  return true;
}

// Rows may differ in length. Each column's width is the longest cell found in it across all rows,
// counted in UTF-16 units.
void PrintTable(const TAdminOutput &out, const QList<QStringList> &rows)
{
  QList<int> widths;
  for (const QStringList &r : rows)
    for (int i = 0; i < r.size(); ++i) {
      if (widths.size() <= i)
        widths << 0;
      widths[i] = std::max(widths[i], static_cast<int>(r[i].size()));
    }
  for (const QStringList &r : rows) {
    QString line;
    for (int i = 0; i < r.size(); ++i)
      line += i + 1 < r.size() ? r[i].leftJustified(widths[i] + 2) : r[i];
    out.Out(line);
  }
}

QString CsvLine(const QStringList &fields)
{
  QStringList quoted;
  for (const QString &f : fields) {
    // Only fields holding a comma, quote, CR or LF are quoted. Leading or trailing spaces are left
    // bare.
    if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) || f.contains(QLatin1Char('\n')) ||
        f.contains(QLatin1Char('\r'))) {
      QString q = f;
      // Inner quotes are doubled: a"b becomes "a""b".
      q.replace(QLatin1String("\""), QLatin1String("\"\""));
      quoted << QLatin1Char('"') + q + QLatin1Char('"');
    } else {
      quoted << f;
    }
  }
  return quoted.join(QLatin1Char(','));
}

namespace {

// One line from standard input without its line end; false at end of input.
bool ReadLine(std::string &line)
{
  if (!std::getline(std::cin, line))
    return false;
  // One trailing CR is dropped, so a CRLF line gives the same text as an LF line.
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

// Reads one line from the terminal with echo off. The prompt goes to stderr, which keeps stdout
// free for command output.
bool ReadHidden(const char *prompt, std::string &line)
{
  fputs(prompt, stderr);
  fflush(stderr);
  termios old {};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // ECHONL still echoes the newline, so the cursor moves on after Enter even though the typed
  // characters stay hidden.
  quiet.c_lflag |= ECHONL;
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  const bool ok = ReadLine(line);
  // The saved settings are put back whether or not a line was read.
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  return ok;
}

} // namespace

// On false, *why holds the reason; why must not be null, since it is written without a check. A
// terminal gets two hidden prompts whose entries must match; otherwise exactly one line is read
// from standard input.
bool ReadNewPassword(const TAdminOutput &, QString &password, QString *why)
{
  std::string first;
  if (isatty(STDIN_FILENO)) {
    std::string second;
    if (!ReadHidden("New password: ", first) || !ReadHidden("Repeat it: ", second)) {
      *why = QStringLiteral("no password given");
      return false;
    }
    if (first != second) {
      *why = QStringLiteral("the two entries differ; nothing changed");
      return false;
    }
  } else if (!ReadLine(first)) {
    *why = QStringLiteral("no password on standard input");
    return false;
  }
  // The bytes read are taken as UTF-8. The empty check comes after this, so an empty entry reaches
  // the caller's password before false is returned.
  password = QString::fromUtf8(first);
  if (password.isEmpty()) {
    *why = QStringLiteral("an empty password is not accepted");
    return false;
  }
  return true;
}
