#pragma once
// The table of application variables, the data directory, the start-up log and the UTC clock.
#include <QString>
#include "foundation/datetimeunit.h"

// The application variable with the given index (0..22); "" above 22.
// Index 7 (the data directory) creates the folder when missing.
QString GetVariable(quint8 Index);

// The data directory: PELMO_DATA_DIR when set, else documents folder + "/pelmo".
// Creates nothing.
QString DataDirectoryPath();
// Data directory + "/" + name.
QString DataFilePath(const QString &name);
// The full path of pelmo.ini in the data directory (creates the directory like index 7).
QString ConfigurationFilePath();

// Appends one line to startup.log in the data directory. Never raises.
void WriteStartupLog(const QString &Message);

// The current time in UTC as a date-time.
TDateTime NowUTC();

// Outside endpoints, each overridable by an environment variable.
QString PublicIPEchoURL();   // PELMO_PUBLIC_IP_URL
QString DefaultUploadURL();  // PELMO_UPLOAD_URL
QString SmtpHost();          // PELMO_SMTP_HOST (default GetVariable(16))
int SmtpPort();              // PELMO_SMTP_PORT (default 26)
QString HelpSiteURL();       // PELMO_HELP_URL
