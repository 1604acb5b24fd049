#pragma once
// Small pieces every administration command of pelmo-server shares: parsing a
// command's own arguments, its help text, tables, CSV lines and reading a new
// password without showing it.
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include "server/admincommands.h"

// Parses a command's arguments (without the command name). On a mistake prints
// one line and the command's usage to stderr and returns false; *exitCode is 2.
// "--help" prints the command's help to stdout and returns false with *exitCode 0.
bool ParseCommandLine(QCommandLineParser &parser, const QString &command, const QStringList &args,
                      const TAdminOutput &out, int minPositional, int maxPositional, int *exitCode);

// The help text of an administration command; empty for an unknown one.
QString CommandHelp(const QString &command);

// Rows of columns, each column as wide as its widest cell.
void PrintTable(const TAdminOutput &out, const QList<QStringList> &rows);

// One CSV line (RFC 4180: fields with a comma, quote or line break are quoted).
QString CsvLine(const QStringList &fields);

// Reads a new password: from the terminal without echo (asked twice), or one
// line of standard input when that is not a terminal. False, with the reason,
// when none was given or the two entries differ.
bool ReadNewPassword(const TAdminOutput &out, QString &password, QString *why);
