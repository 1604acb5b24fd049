#pragma once
// The log mail: the session log, a short description of the device and user,
// and pelmo.ini without passwords or tokens, mailed to the support mailbox in
// one SMTP session with the vendor's mail server.
#include <QString>
#include <QStringList>
#include "net/smtpclient.h"

class TAuditObj;

// Lines is the log to mail; nullptr mails the audit object's own log. Returns
// nothing and raises nothing: every failure is silent. The password argument
// is never used. A mail sent without a login (the server offers none) adds a
// line to the audit object's log.
void SendLogMail(TAuditObj *AuditObj, const QString &UserName, const QString &Password,
                 const QStringList *Lines = nullptr);

// The same, telling whether the server took the message (*error says why not).
bool DeliverLogMail(TAuditObj *AuditObj, const QString &UserName, const QStringList *Lines, QString *error);

// The message SendLogMail sends.
TMailMessage BuildLogMail(TAuditObj *AuditObj, const QString &UserName, const QStringList *Lines);

// A configuration line as mailed: a line holding "password" or "token" (any
// case) is cut after its first "=" and followed by " [redacted]"; without "="
// it becomes " [redacted]" alone.
QString RedactConfigurationLine(const QString &line);
